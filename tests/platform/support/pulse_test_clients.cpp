#include "platform/support/pulse_test_clients.h"

#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorrel::testing {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kToneHz = 440.0;
constexpr int kChunkFrames = 480;
// RMS windows of 100 ms hold 44 periods of the tone, so a window's RMS is the tone's.
constexpr int kChunksPerWindow = 10;

pa_sample_spec floatStereo() { return pa_sample_spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels}; }

}  // namespace

TonePlayer::TonePlayer(std::string server, float amplitude, std::string sink)
    : server_(std::move(server)), amplitude_(amplitude), sink_(std::move(sink)), thread_([this] { run(); }) {}

TonePlayer::~TonePlayer() {
  stop_ = true;
  thread_.join();
}

void TonePlayer::run() {
  const pa_sample_spec sampleFormat = floatStereo();
  // A small buffer, so a moved stream is heard on its new sink soon.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(kRate / 20 * kChannels * sizeof(float));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream = pa_simple_new(server_.c_str(), "quorrel-test-tone", PA_STREAM_PLAYBACK,
                                    sink_.empty() ? nullptr : sink_.c_str(), "tone", &sampleFormat, nullptr,
                                    &attr, &error);
  if (!stream) return;
  started_ = true;
  std::vector<float> chunk(kChunkFrames * kChannels);
  long frame = 0;
  while (!stop_) {
    for (int i = 0; i < kChunkFrames; ++i, ++frame) {
      const float value = amplitude_ * static_cast<float>(std::sin(2 * std::numbers::pi * kToneHz * frame / kRate));
      for (int c = 0; c < kChannels; ++c) chunk[i * kChannels + c] = value;
    }
    if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
  }
  pa_simple_free(stream);
}

double measureRms(const std::string& server, const std::string& source, double seconds, double settleSeconds) {
  const pa_sample_spec sampleFormat = floatStereo();
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(kChunkFrames * kChannels * sizeof(float));
  int error = 0;
  pa_simple* stream = pa_simple_new(server.c_str(), "quorrel-test-meter", PA_STREAM_RECORD, source.c_str(),
                                    "meter", &sampleFormat, nullptr, &attr, &error);
  if (!stream) return -1;
  std::vector<float> chunk(kChunkFrames * kChannels);
  const long settleChunks = std::lround(settleSeconds * kRate / kChunkFrames);
  const long chunks = std::max(std::lround(seconds * kRate / kChunkFrames), static_cast<long>(kChunksPerWindow));
  // The loudest whole window counts: on a starved test machine a stream can run dry for a
  // moment, and those gaps of silence say nothing about the level being measured.
  double loudest = -1;
  double sum = 0;
  long count = 0;
  for (long i = 0; i < settleChunks + chunks; ++i) {
    if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
      pa_simple_free(stream);
      return -1;
    }
    if (i < settleChunks) continue;
    for (float v : chunk) sum += double(v) * v;
    count += static_cast<long>(chunk.size());
    if ((i - settleChunks + 1) % kChunksPerWindow == 0) {
      loudest = std::max(loudest, std::sqrt(sum / count));
      sum = 0;
      count = 0;
    }
  }
  pa_simple_free(stream);
  return loudest;
}

}  // namespace quorrel::testing
