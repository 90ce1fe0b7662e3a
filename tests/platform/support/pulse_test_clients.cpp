#include "platform/support/pulse_test_clients.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace quorrel::test_support {
namespace {

constexpr int kChannels = 2;
constexpr int kChunkFrames = 480;
// RMS windows of 100 ms hold 44 periods of the tone, so a window's RMS is the tone's.
constexpr int kWindowFrames = kToneRate / 10;
// A miss of the recurrence by more than this share of the amplitude is a glitch, and a glitch
// ends after this many samples that follow it again.
constexpr float kGlitchFraction = 0.01f;
constexpr int kGlitchEndFrames = 48;

pa_sample_spec floatStereo() { return pa_sample_spec{PA_SAMPLE_FLOAT32LE, kToneRate, kChannels}; }

const std::array<float, kTonePeriodFrames>& unitTone() {
  static const auto table = [] {
    std::array<float, kTonePeriodFrames> t{};
    for (int i = 0; i < kTonePeriodFrames; ++i)
      t[i] = static_cast<float>(std::sin(2 * std::numbers::pi * kToneHz * i / kToneRate));
    return t;
  }();
  return table;
}

}  // namespace

float toneSample(float amplitude, std::int64_t frame) { return amplitude * unitTone()[frame % kTonePeriodFrames]; }

TonePlayer::TonePlayer(std::string server, float amplitude, std::string sink, std::string role)
    : server_(std::move(server)),
      amplitude_(amplitude),
      sink_(std::move(sink)),
      role_(std::move(role)),
      thread_([this] { run(); }) {}

TonePlayer::~TonePlayer() {
  stop_ = true;
  thread_.join();
}

namespace {

// Runs the loop until `ready` holds; false when the context or `stream` failed first.
template <class Ready>
bool iterateUntil(pa_mainloop* loop, pa_context* context, pa_stream* stream, const std::atomic<bool>& stop, Ready ready) {
  while (!ready()) {
    if (stop || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
    if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return false;
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
  }
  return true;
}

}  // namespace

void TonePlayer::run() {
  const pa_sample_spec sampleFormat = floatStereo();
  // A small buffer, so a moved stream is heard on its new sink soon.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(kToneRate / 20 * kChannels * sizeof(float));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "quorrel-test-tone");
  pa_proplist* properties = pa_proplist_new();
  if (!role_.empty()) pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, role_.c_str());
  pa_stream* stream = nullptr;
  const bool connected =
      pa_context_connect(context, server_.c_str(), PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
      iterateUntil(loop, context, nullptr, stop_, [&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }) &&
      (stream = pa_stream_new_with_proplist(context, "tone", &sampleFormat, nullptr, properties)) != nullptr &&
      pa_stream_connect_playback(stream, sink_.empty() ? nullptr : sink_.c_str(), &attr, PA_STREAM_NOFLAGS, nullptr,
                                 nullptr) >= 0 &&
      iterateUntil(loop, context, stream, stop_, [&] { return pa_stream_get_state(stream) == PA_STREAM_READY; });
  if (connected) started_ = true;
  std::vector<float> chunk(kChunkFrames * kChannels);
  const std::size_t chunkBytes = chunk.size() * sizeof(float);
  std::int64_t frame = 0;
  while (connected && !stop_) {
    for (int i = 0; i < kChunkFrames; ++i, ++frame) {
      const float value = toneSample(amplitude_, frame);
      for (int c = 0; c < kChannels; ++c) chunk[i * kChannels + c] = value;
    }
    if (!iterateUntil(loop, context, stream, stop_, [&] { return pa_stream_writable_size(stream) >= chunkBytes; }) ||
        pa_stream_write(stream, chunk.data(), chunkBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
      break;
  }
  if (stream) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  pa_proplist_free(properties);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
}

std::optional<std::vector<float>> recordSource(const std::string& server, const std::string& source, double seconds,
                                               double settleSeconds, const std::function<void()>& onRecording) {
  const pa_sample_spec sampleFormat = floatStereo();
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(kChunkFrames * kChannels * sizeof(float));
  int error = 0;
  pa_simple* stream = pa_simple_new(server.c_str(), "quorrel-test-meter", PA_STREAM_RECORD, source.c_str(),
                                    "meter", &sampleFormat, nullptr, &attr, &error);
  if (!stream) return std::nullopt;
  std::vector<float> chunk(kChunkFrames * kChannels);
  const long settleChunks = std::lround(settleSeconds * kToneRate / kChunkFrames);
  const long chunks = std::max(std::lround(seconds * kToneRate / kChunkFrames), 1L);
  std::vector<float> left;
  left.reserve(static_cast<std::size_t>(chunks * kChunkFrames));
  for (long i = 0; i < settleChunks + chunks; ++i) {
    if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
      pa_simple_free(stream);
      return std::nullopt;
    }
    if (i == 0 && onRecording) onRecording();
    if (i < settleChunks) continue;
    for (int f = 0; f < kChunkFrames; ++f) left.push_back(chunk[f * kChannels]);
  }
  pa_simple_free(stream);
  return left;
}

std::vector<double> windowRms(const std::vector<float>& samples) {
  std::vector<double> windows;
  for (std::size_t start = 0; start + kWindowFrames <= samples.size(); start += kWindowFrames) {
    double sum = 0;
    for (std::size_t i = start; i < start + kWindowFrames; ++i) sum += double(samples[i]) * samples[i];
    windows.push_back(std::sqrt(sum / kWindowFrames));
  }
  return windows;
}

int countDiscontinuities(const std::vector<float>& samples, float amplitude) {
  const double twoCos = 2 * std::cos(2 * std::numbers::pi * kToneHz / kToneRate);
  const double limit = kGlitchFraction * amplitude;
  int glitches = 0;
  int cleanRun = kGlitchEndFrames;
  for (std::size_t n = 2; n < samples.size(); ++n) {
    const double predicted = twoCos * samples[n - 1] - samples[n - 2];
    if (std::abs(samples[n] - predicted) > limit) {
      if (cleanRun >= kGlitchEndFrames) ++glitches;
      cleanRun = 0;
    } else {
      ++cleanRun;
    }
  }
  return glitches;
}

double worstWindowError(const std::vector<double>& windows, double expected) {
  double worst = windows.empty() ? HUGE_VAL : 0.0;
  for (double rms : windows) worst = std::max(worst, std::abs(rms - expected));
  return worst;
}

ToneCapture captureTone(const std::string& server, const std::string& source, double seconds, float amplitude,
                        double settleSeconds) {
  ToneCapture capture;
  const auto samples = recordSource(server, source, seconds, settleSeconds);
  if (!samples) return capture;
  capture.recorded = true;
  capture.windowRms = windowRms(*samples);
  capture.discontinuities = countDiscontinuities(*samples, amplitude);
  return capture;
}

}  // namespace quorrel::test_support
