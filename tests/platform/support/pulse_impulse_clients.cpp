#include "platform/support/pulse_impulse_clients.h"

#include <pulse/simple.h>

#include <algorithm>
#include <vector>

namespace quorrel::test_support {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kChunkFrames = 240;  // 5 ms
constexpr int kTargetChunks = 4;
constexpr auto kPollInterval = std::chrono::microseconds(200);

// A float32 stereo stream with 5 ms fragments and a 20 ms target, as a low-latency program asks.
pa_simple* openStream(const std::string& server, pa_stream_direction_t direction, const std::string& device,
                      const char* name) {
  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = kChunkFrames * kTargetChunks * kChannels * sizeof(float);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kChunkFrames * kChannels * sizeof(float);
  int error = 0;
  return pa_simple_new(server.c_str(), name, direction, device.c_str(), name, &format, nullptr, &attr, &error);
}

}  // namespace

ImpulsePlayer::ImpulsePlayer(std::string server, std::string sink)
    : server_(std::move(server)), sink_(std::move(sink)), thread_([this] { run(); }) {}

ImpulsePlayer::~ImpulsePlayer() {
  stop_ = true;
  thread_.join();
}

std::optional<ImpulsePlayer::Clock::time_point> ImpulsePlayer::fire(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  fire_ = true;
  while (fire_ && !ended_ && Clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
  if (fire_.exchange(false)) return std::nullopt;
  return Clock::time_point(Clock::duration(firedAt_.load()));
}

void ImpulsePlayer::run() {
  if (pa_simple* stream = openStream(server_, PA_STREAM_PLAYBACK, sink_, "bench-player")) {
    int error = 0;
    std::vector<float> chunk(kChunkFrames * kChannels);
    while (!stop_) {
      std::fill(chunk.begin(), chunk.end(), 0.0f);
      const bool firing = fire_;
      if (firing) chunk[0] = chunk[1] = kImpulseLevel;
      const auto before = Clock::now();
      if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
      if (firing) {
        firedAt_ = before.time_since_epoch().count();
        fire_ = false;
      }
    }
    pa_simple_free(stream);
  }
  ended_ = true;
}

ImpulseListener::ImpulseListener(std::string server, std::string source)
    : server_(std::move(server)), source_(std::move(source)), thread_([this] { run(); }) {}

ImpulseListener::~ImpulseListener() {
  stop_ = true;
  thread_.join();
}

std::optional<ImpulseListener::Clock::time_point> ImpulseListener::waitForImpulse(Clock::time_point after,
                                                                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto seen = Clock::time_point(Clock::duration(lastSeen_.load()));
    if (seen > after) return seen;
    if (ended_) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

void ImpulseListener::run() {
  if (pa_simple* stream = openStream(server_, PA_STREAM_RECORD, source_, "bench-listener")) {
    int error = 0;
    std::vector<float> chunk(kChunkFrames * kChannels);
    while (!stop_) {
      if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
      if (std::any_of(chunk.begin(), chunk.end(), [](float v) { return v > kImpulseDetectLevel; }))
        lastSeen_ = Clock::now().time_since_epoch().count();
    }
    pa_simple_free(stream);
  }
  ended_ = true;
}

}  // namespace quorrel::test_support
