#include "platform/support/dual_tone.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace quorrel::test_support {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kChunkFrames = 480;
// The average that separates the tones: one period of the direct tone, six of the bridged one.
constexpr int kAverageFrames = 96;
// A tone falls silent below this share of its level and is heard again above the other: the
// average's edges wobble by up to a sixth of the level at the direct tone (a partial period).
// The shares add up to one, so that a silence measured between them is as long as it was.
constexpr double kSilentShare = 0.3;
constexpr double kHeardShare = 1.0 - kSilentShare;
// A silence this close to a mark's length is the mark.
constexpr double kMarkTolerance = 24;
// Loud enough to read the phase.
constexpr double kSteadyShare = 0.95;
// The phase is read this often while the tone is steady; a change by more than this is a jump
// (one sample is 0.065 rad at the direct tone, 0.39 rad at the bridged one).
constexpr int kPhaseFrames = 480;
constexpr double kPhaseJumpRadians = 0.02;
// Lining up looks this far either way for a partner mark.
constexpr double kPartnerWindowFrames = kRate / 2.0;

template <class Ready>
bool iterateUntil(pa_mainloop* loop, pa_context* context, const std::array<pa_stream*, 2>& streams,
                  const std::atomic<bool>& stop, Ready ready) {
  while (!ready()) {
    if (stop || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
    for (pa_stream* stream : streams)
      if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return false;
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
  }
  return true;
}

// One tone's level and phase, read from the recording sample by sample through the average.
class ToneReader {
 public:
  ToneReader(double hz, double level, double framesPerSecond)
      : omega_(2 * std::numbers::pi * hz / framesPerSecond), level_(level) {}

  void add(std::int64_t n, float x) {
    const double s = x * std::sin(omega_ * static_cast<double>(n));
    const double c = x * std::cos(omega_ * static_cast<double>(n));
    const std::size_t slot = static_cast<std::size_t>(n % kAverageFrames);
    sumSin_ += s - sin_[slot];
    sumCos_ += c - cos_[slot];
    sin_[slot] = s;
    cos_[slot] = c;
    if (n + 1 < kAverageFrames) return;
    const double envelope = 2 * std::hypot(sumSin_, sumCos_) / kAverageFrames;
    follow(n, envelope, std::atan2(sumCos_, sumSin_));
    previousEnvelope_ = envelope;
  }

  int gaps = 0;
  int jumps = 0;
  std::vector<double> marks;

 private:
  void follow(std::int64_t n, double envelope, double phase) {
    const double silent = kSilentShare * level_;
    const double heard = kHeardShare * level_;
    if (!heard_) {
      heard_ = envelope > heard;
      return;
    }
    if (!silentSince_ && envelope < silent) {
      silentSince_ = crossing(n, envelope, silent);
      phaseFrom_.reset();
    } else if (silentSince_ && envelope > heard) {
      const double length = crossing(n, envelope, heard) - *silentSince_;
      if (std::abs(length - kMarkFrames) <= kMarkTolerance) {
        marks.push_back(*silentSince_);
      } else {
        ++gaps;
      }
      silentSince_.reset();
    }
    steadyFrames_ = envelope > kSteadyShare * level_ ? steadyFrames_ + 1 : 0;
    if (steadyFrames_ < kAverageFrames || n % kPhaseFrames != 0) return;
    if (phaseFrom_) {
      const double change = std::remainder(phase - *phaseFrom_, 2 * std::numbers::pi);
      if (std::abs(change) > kPhaseJumpRadians) ++jumps;
    }
    phaseFrom_ = phase;
  }

  // Where the envelope passed `threshold` between the last sample and this one.
  double crossing(std::int64_t n, double envelope, double threshold) const {
    const double step = envelope - previousEnvelope_;
    const double part = step == 0 ? 1.0 : (threshold - previousEnvelope_) / step;
    return static_cast<double>(n - 1) + std::clamp(part, 0.0, 1.0);
  }

  double omega_;
  double level_;
  std::array<double, kAverageFrames> sin_{};
  std::array<double, kAverageFrames> cos_{};
  double sumSin_ = 0;
  double sumCos_ = 0;
  double previousEnvelope_ = 0;
  bool heard_ = false;
  std::optional<double> silentSince_;
  int steadyFrames_ = 0;
  std::optional<double> phaseFrom_;
};

}  // namespace

float markedToneSample(double hz, float amplitude, std::int64_t frame) {
  if (frame % kRate < kMarkFrames) return 0.0f;
  return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame % kRate) / kRate));
}

DualTonePlayer::DualTonePlayer(std::string server, float amplitude, double bufferSeconds, Streams streams)
    : server_(std::move(server)),
      amplitude_(amplitude),
      bufferSeconds_(bufferSeconds),
      streams_(streams),
      thread_([this] { run(); }) {}

DualTonePlayer::~DualTonePlayer() {
  stop_ = true;
  thread_.join();
}

void DualTonePlayer::run() {
  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
  const int bufferFrames = std::max(1, static_cast<int>(bufferSeconds_ * kRate));
  const int chunkFrames = std::min(kChunkFrames, bufferFrames);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(bufferFrames * kChannels * sizeof(float));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "quorrel-test-two-tones");
  std::array<pa_stream*, 2> streams{};
  bool connected = pa_context_connect(context, server_.c_str(), PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
                   iterateUntil(loop, context, streams, stop_,
                                [&] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
  const std::size_t first = streams_ == Streams::both ? 0 : 1;
  for (std::size_t i = first; connected && i < streams.size(); ++i) {
    pa_proplist* properties = pa_proplist_new();
    // The reference is a call, which the bridge leaves on the output.
    if (i == 0) pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    streams[i] = pa_stream_new_with_proplist(context, i == 0 ? "direct tone" : "bridged tone", &format, nullptr,
                                             properties);
    pa_proplist_free(properties);
    connected = streams[i] && pa_stream_connect_playback(streams[i], nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) >= 0;
  }
  connected = connected && iterateUntil(loop, context, streams, stop_, [&] {
                return std::all_of(streams.begin() + static_cast<std::ptrdiff_t>(first), streams.end(),
                                   [](pa_stream* s) { return pa_stream_get_state(s) == PA_STREAM_READY; });
              });
  if (connected) started_ = true;
  std::vector<float> chunk(static_cast<std::size_t>(chunkFrames) * kChannels);
  const std::size_t chunkBytes = chunk.size() * sizeof(float);
  const double tones[] = {kDirectToneHz, kBridgedToneHz};
  std::int64_t frame = 0;
  while (connected && !stop_) {
    if (!iterateUntil(loop, context, streams, stop_, [&] {
          return std::all_of(streams.begin() + static_cast<std::ptrdiff_t>(first), streams.end(),
                             [&](pa_stream* s) { return pa_stream_writable_size(s) >= chunkBytes; });
        }))
      break;
    for (std::size_t s = first; s < streams.size(); ++s) {
      for (int i = 0; i < chunkFrames; ++i) {
        const float value = markedToneSample(tones[s], amplitude_, frame + i);
        for (int c = 0; c < kChannels; ++c) chunk[static_cast<std::size_t>(i) * kChannels + c] = value;
      }
      if (pa_stream_write(streams[s], chunk.data(), chunkBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) connected = false;
    }
    frame += chunkFrames;
  }
  for (pa_stream* stream : streams) {
    if (!stream) continue;
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
}

DualToneAnalysis analyseDualTone(const std::vector<float>& samples, float amplitude, double framesPerSecond) {
  ToneReader direct(kDirectToneHz, amplitude, framesPerSecond);
  ToneReader bridged(kBridgedToneHz, amplitude, framesPerSecond);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    direct.add(static_cast<std::int64_t>(n), samples[n]);
    bridged.add(static_cast<std::int64_t>(n), samples[n]);
  }
  DualToneAnalysis analysis;
  analysis.directGaps = direct.gaps;
  analysis.bridgedGaps = bridged.gaps;
  analysis.directJumps = direct.jumps;
  analysis.bridgedJumps = bridged.jumps;
  analysis.bridgedMarks = bridged.marks;
  for (double mark : bridged.marks) {
    // The partner is the closest direct mark: a client's buffer may hold the direct stream
    // longer than the bridged one, so the difference has either sign.
    const auto after = std::lower_bound(direct.marks.begin(), direct.marks.end(), mark);
    std::optional<double> partner;
    if (after != direct.marks.end()) partner = *after;
    if (after != direct.marks.begin() && (!partner || mark - *std::prev(after) < *partner - mark))
      partner = *std::prev(after);
    if (partner && std::abs(mark - *partner) < kPartnerWindowFrames) analysis.latencies.push_back((mark - *partner) / kRate);
  }
  return analysis;
}

}  // namespace quorrel::test_support
