#include "audio/tap_render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "audio/tap_gain.h"
#include "audio/tap_reports.h"
#include "audio/reference_render.h"
#include "audio/scalar_render_kernels.h"
#include "audio/test_buffers.h"
#include "platform/render_kernels.h"

namespace quorrel {
namespace {

using test_support::BufferSet;

TEST(TapGainTest, GainLawFollowsVolumeAndMute) {
  struct Case {
    double volume;
    bool muted;
    float gain;
  };
  const Case cases[] = {{0.7, false, 0.49f}, {0.7, true, 0.0f},  {0.001, false, 0.0f}, {0.002, false, 0.000004f},
                        {1.0, false, 1.0f},  {1.25, false, 1.5f}, {1.5, false, 2.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(targetGainFor(c.volume, c.muted), c.gain) << c.volume << " muted=" << c.muted;
  }
}

TEST(TapGainTest, LogLineShowsGainOrMute) {
  EXPECT_EQ(gainLogLine(0.49f, 0.7, false), "updateDSPGain -> 0.490 (vol=0.70)");
  EXPECT_EQ(gainLogLine(0.0f, 0.7, true), "updateDSPGain -> 0.0 (muted=true, vol=0.70)");
  EXPECT_EQ(gainLogLine(0.0f, 0.0, false), "updateDSPGain -> 0.0 (muted=false, vol=0.00)");
}

TEST(SoftLimitTest, BendsOnlyAboveThresholdAndMirrors) {
  EXPECT_EQ(softLimit(0.8f), 0.8f);
  EXPECT_NEAR(softLimit(1.0f), 0.98570f, 1e-5f);
  EXPECT_NEAR(softLimit(1.2f), 0.99998f, 1e-5f);
  EXPECT_EQ(softLimit(2.0f), 1.0f);
  EXPECT_EQ(softLimit(-1.0f), -softLimit(1.0f));
  EXPECT_EQ(softLimit(-2.0f), -1.0f);
}

// The limiter skips tanhf where it saturates; that short-cut must not change a single result.
TEST(SoftLimitTest, TanhShortCutEqualsTanhfEverywhereItApplies) {
  for (float t = kTanhSaturation; t <= 10.0f; t = std::nextafter(t, 11.0f)) {
    ASSERT_EQ(tanhf(t), 1.0f) << t;
    ASSERT_EQ(tanhf(-t), -1.0f) << t;
  }
  for (float t = 10.0f; t < 1e6f; t *= 1.01f) ASSERT_EQ(tanhf(t), 1.0f) << t;
  EXPECT_EQ(kneeTanh(0.5f), tanhf(0.5f));
  EXPECT_EQ(kneeTanh(std::numeric_limits<float>::infinity()), 1.0f);
}

// Every argument the knee can receive, from every float sample above the threshold up to where
// the knee saturates, and its mirror: the knee's tanh is the correctly rounded tanh (double tanh
// rounded to float, so well within 1 ulp), odd and monotonic, and the limiter never exceeds 1.0;
// beyond, it is exactly 1. (Every float, not only the knee's inputs, is checked by
// bench/knee_tanh_check.)
TEST(SoftLimitTest, KneeTanhIsAccurateAndMonotonicForEveryKneeInput) {
  float previous = 0.0f;
  std::int64_t inputs = 0;
  float firstWrong = 0.0f;  // 0: none; checked after the loop to keep it quick in debug builds
  float y = std::nextafter(kLimiterThreshold, 2.0f);
  for (;; y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(y) + 1), ++inputs) {
    const float t = (y - kLimiterThreshold) / kLimiterKnee;
    if (t >= kTanhSaturation) break;
    const float tanh = kneeTanh(t);
    const bool right = tanh == static_cast<float>(std::tanh(static_cast<double>(t))) && tanh >= previous &&
                       kneeTanh(-t) == -tanh && softLimit(y) <= 1.0f;
    if (!right && firstWrong == 0.0f) firstWrong = t;
    previous = tanh;
  }
  EXPECT_EQ(firstWrong, 0.0f) << "first wrong knee input " << firstWrong;
  EXPECT_GT(inputs, 5'000'000);
  EXPECT_LE(previous, 1.0f);
  for (; y < 1e30f; y *= 1.0001f) ASSERT_EQ(kneeTanh((y - kLimiterThreshold) / kLimiterKnee), 1.0f) << y;
  EXPECT_EQ(softLimit(1.6f), 1.0f);
  EXPECT_EQ(softLimit(-1.6f), -1.0f);
  EXPECT_EQ(kneeTanh(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_EQ(kneeTanh(-std::numeric_limits<float>::infinity()), -1.0f);
  EXPECT_EQ(softLimit(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_TRUE(std::isnan(softLimit(std::numeric_limits<float>::quiet_NaN())));
}

// A state whose gain has settled at `gain`.
std::shared_ptr<TapDSPState> settledState(float gain) {
  auto state = std::make_shared<TapDSPState>();
  state->targetGain = gain;
  state->resetForStart();
  return state;
}

TEST(TapRenderTest, SettledGainTwoLimitsSamplesAsTheCurveSays) {
  auto state = settledState(2.0f);
  BufferSet in({2}, 4), out({2}, 4);
  in.samples[0] = {0.4f, -0.4f, 0.5f, -0.5f, 0.6f, -0.6f, 1.0f, -1.0f};
  renderTapBuffers(in.list(), out.list(), *state);
  EXPECT_EQ(out.samples[0][0], 0.8f);
  EXPECT_EQ(out.samples[0][1], -0.8f);
  EXPECT_NEAR(out.samples[0][2], 0.98570f, 1e-5f);
  EXPECT_NEAR(out.samples[0][4], 0.99998f, 1e-5f);
  EXPECT_EQ(out.samples[0][6], 1.0f);
  EXPECT_EQ(out.samples[0][7], -1.0f);
}

TEST(TapRenderTest, UnityGainCopiesSamplesExactly) {
  auto state = settledState(1.0f);
  BufferSet in({2}, 256), out({2}, 256);
  in.fill([](std::size_t, std::size_t i) { return std::sin(static_cast<float>(i) * 0.1f); });
  renderTapBuffers(in.list(), out.list(), *state);
  EXPECT_EQ(out.samples[0], in.samples[0]);
}

TEST(TapRenderTest, MuteGlidesToSilenceInsteadOfCutting) {
  auto state = settledState(1.0f);
  state->targetGain = 0.0f;
  BufferSet in({1}, 2048), out({1}, 2048);
  in.fill([](std::size_t, std::size_t) { return 1.0f; });
  renderTapBuffers(in.list(), out.list(), *state);
  EXPECT_GT(out.samples[0][0], 0.99f);
  EXPECT_GT(out.samples[0][100], 0.5f);
  EXPECT_LT(out.samples[0][1000], 0.012f);
  EXPECT_LT(state->currentGain, 0.001f);
}

// Back at 100 % after any path through other volumes, boost included, the bridge is bit-exact
// unity within a fifth of a second of audio: the glide lands on its target instead of stopping a
// few ulps short of it, where the limiter would stay engaged above 1.0.
TEST(TapRenderTest, EveryPathBackToFullVolumeEndsInBitExactUnity) {
  const std::vector<std::vector<double>> paths = {
      {1.5, 1.0}, {0.94, 1.0}, {1.0, 1.5, 1.0}, {0.0, 1.0}, {0.7, 1.25, 1.0}, {1.01, 1.0}};
  constexpr std::size_t kFrames = 512;
  constexpr int kCyclesPerVolume = 20;  // about 0.2 s at 48 kHz, several times the glide
  for (const auto& path : paths) {
    auto state = settledState(targetGainFor(path.front(), false));
    BufferSet in({2}, kFrames), out({2}, kFrames);
    in.fill([](std::size_t, std::size_t i) { return 0.99f * std::sin(static_cast<float>(i) * 0.05f); });
    for (const double volume : path) {
      state->targetGain = targetGainFor(volume, false);
      for (int cycle = 0; cycle < kCyclesPerVolume; ++cycle) renderTapBuffers(in.list(), out.list(), *state);
    }
    EXPECT_EQ(state->currentGain, 1.0f) << "path from " << path.front();
    EXPECT_EQ(out.samples[0], in.samples[0]) << "path from " << path.front();
  }
}

// Each layout's channel mapping: which input feeds each output sample.
TEST(TapRenderTest, LayoutsMapEachOutputChannelToItsSource) {
  auto state = settledState(1.0f);
  const auto tagged = [](std::size_t buffer, std::size_t i) { return static_cast<float>(buffer * 100 + i + 1) / 1024; };

  {  // A: a mono tap feeds both channels of a stereo output.
    BufferSet in({1}, 2), out({2}, 2);
    in.fill(tagged);
    renderTapBuffers(in.list(), out.list(), *state);
    EXPECT_EQ(out.samples[0], (std::vector<float>{in.samples[0][0], in.samples[0][0], in.samples[0][1], in.samples[0][1]}));
  }
  {  // B: stereo interleaved into four mono buffers; buffers 2 and 3 take channel 0.
    BufferSet in({2}, 2), out({1, 1, 1, 1}, 2);
    in.fill(tagged);
    renderTapBuffers(in.list(), out.list(), *state);
    const auto& s = in.samples[0];
    EXPECT_EQ(out.samples[0], (std::vector<float>{s[0], s[2]}));
    EXPECT_EQ(out.samples[1], (std::vector<float>{s[1], s[3]}));
    EXPECT_EQ(out.samples[2], (std::vector<float>{s[0], s[2]}));
    EXPECT_EQ(out.samples[3], (std::vector<float>{s[0], s[2]}));
  }
  {  // C: two mono inputs into a three-channel interleaved output; channel 2 takes buffer 0.
    BufferSet in({1, 1}, 2), out({3}, 2);
    in.fill(tagged);
    renderTapBuffers(in.list(), out.list(), *state);
    const auto& a = in.samples[0];
    const auto& b = in.samples[1];
    EXPECT_EQ(out.samples[0], (std::vector<float>{a[0], b[0], a[0], a[1], b[1], a[1]}));
  }
  {  // D: buffers pair by index; output buffers beyond the inputs are untouched.
    BufferSet in({1, 1}, 2), out({1, 1, 1}, 2);
    in.fill(tagged);
    out.samples[2] = {7.0f, 7.0f};
    renderTapBuffers(in.list(), out.list(), *state);
    EXPECT_EQ(out.samples[0], in.samples[0]);
    EXPECT_EQ(out.samples[1], in.samples[1]);
    EXPECT_EQ(out.samples[2], (std::vector<float>{7.0f, 7.0f}));
  }
}

TEST(TapRenderTest, EmptyInputListSilencesOutputAndKeepsGain) {
  auto state = settledState(0.49f);
  state->targetGain = 2.0f;
  BufferSet in({}, 0), out({1, 1}, 8);
  out.fill([](std::size_t, std::size_t) { return 0.3f; });
  renderTapBuffers(in.list(), out.list(), *state);
  EXPECT_EQ(out.samples[0], std::vector<float>(8, 0.0f));
  EXPECT_EQ(out.samples[1], std::vector<float>(8, 0.0f));
  EXPECT_EQ(state->currentGain, 0.49f);
  EXPECT_EQ(state->callbackCount.load(), 1);
}

TEST(TapRenderTest, MissingDataOrShortBuffersWriteNothingOutOfBounds) {
  auto state = settledState(1.0f);
  BufferSet in({2}, 4), out({2}, 4);
  in.buffer(0).mData = nullptr;
  out.fill([](std::size_t, std::size_t) { return 0.25f; });
  renderTapBuffers(in.list(), out.list(), *state);
  EXPECT_EQ(out.samples[0], std::vector<float>(8, 0.25f));

  // Layout D with a second output buffer shorter than the first: only what fits is written.
  BufferSet in2({1, 1}, 8), out2({1, 1}, 8);
  in2.fill([](std::size_t, std::size_t) { return 0.5f; });
  out2.buffer(1).mDataByteSize = 2 * sizeof(float);
  renderTapBuffers(in2.list(), out2.list(), *state);
  EXPECT_EQ(out2.samples[1], (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0, 0, 0}));
}

TEST(TapRenderTest, EachMonoBufferIsBoundedByItsOwnLength) {
  // One buffer of the list is cut to a whole block of frames and a few more; every other buffer
  // is still filled in full, and the short one keeps what lay past its end.
  struct Case {
    const char* layout;
    std::vector<std::uint32_t> in, out;
    bool shortInput;
  };
  const Case cases[] = {
      {"B", {2}, {1, 1, 1}, false},
      {"B, stereo", {2}, {1, 1}, false},
      {"C", {1, 1, 1}, {3}, true},
      {"C, stereo", {1, 1}, {2}, true},
      {"D", {1, 1, 1}, {1, 1, 1}, false},
      {"D, short input", {1, 1, 1}, {1, 1, 1}, true},
      {"D, stereo", {1, 1}, {1, 1}, false},
      {"D, stereo, short input", {1, 1}, {1, 1}, true},
      {"D, four pairs", {1, 1, 1, 1}, {1, 1, 1, 1}, false},
      {"B, nine channels", {9}, std::vector<std::uint32_t>(9, 1), false},
      {"C, nine channels", std::vector<std::uint32_t>(9, 1), {9}, true},
      {"C, seventeen channels", std::vector<std::uint32_t>(17, 1), {17}, true},
  };
  constexpr float kLeftOver = 9.0f;
  constexpr std::uint32_t kFrames = 40;
  constexpr std::size_t kShortFrames = 18;
  for (const Case& c : cases) {
    auto state = settledState(1.0f);
    BufferSet in(c.in, kFrames), out(c.out, kFrames);
    in.fill([](std::size_t, std::size_t) { return 0.5f; });
    out.fill([&](std::size_t, std::size_t) { return kLeftOver; });
    (c.shortInput ? in : out).buffer(1).mDataByteSize = kShortFrames * sizeof(float);
    renderTapBuffers(in.list(), out.list(), *state);
    const bool interleaved = c.out.size() == 1;
    for (std::size_t b = 0; b < c.out.size(); ++b) {
      for (std::size_t i = 0; i < out.samples[b].size(); ++i) {
        const std::size_t frame = interleaved ? i / c.out[0] : i;
        const std::size_t channel = interleaved ? i % c.out[0] : b;
        const bool cut = channel == 1 && frame >= kShortFrames;
        EXPECT_EQ(out.samples[b][i], cut ? kLeftOver : 0.5f) << c.layout << " buffer " << b << " sample " << i;
      }
    }
  }
}

// The layouts the render has loops for: the many-channel ones have channel groups of eight and
// more, channels beyond the other side's, and a frame count that leaves a tail after whole blocks.
struct Layout {
  std::vector<std::uint32_t> in, out;
  std::size_t frames = 512;
};
const Layout kLayouts[] = {{{2}, {2}},
                           {{1}, {2}},
                           {{2}, {1, 1, 1, 1}},
                           {{1, 1}, {3}},
                           {{1, 1}, {1, 1}},
                           {{3}, {3}, 509},
                           {{1, 1, 1}, {1, 1, 1}, 509},
                           {{2}, {1, 1}, 509},
                           {{1, 1}, {2}, 509},
                           {{19}, std::vector<std::uint32_t>(19, 1), 509},
                           {std::vector<std::uint32_t>(19, 1), {19}, 509},
                           {{25}, std::vector<std::uint32_t>(25, 1), 509},
                           {std::vector<std::uint32_t>(25, 1), {25}, 509},
                           {{10}, std::vector<std::uint32_t>(17, 1), 509},
                           {std::vector<std::uint32_t>(17, 1), {10}, 509}};
// Gains from and to: settled below, at and above unity, gliding down, up and across it.
const float kGainRuns[][2] = {{0.49f, 0.49f}, {0.49f, 0.0f}, {0.0f, 2.0f}, {2.0f, 2.0f}, {1.0f, 1.3f}, {0.3f, 0.3000001f}};

// The render's portable loops, its wide path over the kernels' contract as plain loops and,
// where this build and CPU have them, its wide kernels.
std::vector<const platform::WideRenderKernels*> kernelChoices() {
  std::vector<const platform::WideRenderKernels*> choices{nullptr, &test_support::kScalarRenderKernels};
  if (platform::wideRenderKernels() != nullptr) choices.push_back(platform::wideRenderKernels());
  return choices;
}

TEST(TapRenderTest, MatchesTheFrameByFrameAlgorithmBitForBit) {
  for (const platform::WideRenderKernels* kernels : kernelChoices()) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (const auto& layout : kLayouts) {
      for (const auto& [from, to] : kGainRuns) {
        auto state = settledState(from);
        state->wideKernels = kernels;
        state->targetGain = to;
        float referenceGain = from;
        for (int cycle = 0; cycle < 8; ++cycle) {
          BufferSet in(layout.in, layout.frames), out(layout.out, layout.frames), expected(layout.out, layout.frames);
          in.fill([&](std::size_t, std::size_t) { return sample(random) * 1.2f; });
          renderTapBuffers(in.list(), out.list(), *state);
          referenceGain = test_support::referenceRender(in.list(), expected.list(), to, referenceGain);
          ASSERT_EQ(out.samples, expected.samples) << "gain " << from << " -> " << to << " cycle " << cycle
                                                   << (kernels ? " (wide kernels)" : " (portable loops)");
          ASSERT_EQ(state->currentGain, referenceGain);
        }
      }
    }
  }
}

// The wide path against the portable loops on the same input: the same samples, the same gain
// and the same reports, NaN and silence included.
void expectWidePathMatchesPortableLoops(const platform::WideRenderKernels* wide) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  const float quiet[] = {1.2f, 0.0003f, 0.0f};
  for (const auto& layout : kLayouts) {
    for (const auto& [from, to] : kGainRuns) {
      for (const float loudness : quiet) {
        auto portable = settledState(from);
        auto widened = settledState(from);
        portable->wideKernels = nullptr;
        widened->wideKernels = wide;
        portable->targetGain = to;
        widened->targetGain = to;
        for (int cycle = 0; cycle < 4; ++cycle) {
          BufferSet in(layout.in, layout.frames), a(layout.out, layout.frames), b(layout.out, layout.frames);
          // A NaN among quiet samples before the first audible cycle (the exact peak skips it)
          // and after it (where it counts as loud).
          const bool withNaN = cycle % 2 == 0;
          const float scale = cycle == 1 ? 1.2f : loudness;
          in.fill([&](std::size_t, std::size_t i) {
            return withNaN && i % 97 == 5 ? std::numeric_limits<float>::quiet_NaN() : sample(random) * scale;
          });
          renderTapBuffers(in.list(), a.list(), *portable);
          renderTapBuffers(in.list(), b.list(), *widened);
          for (std::size_t buffer = 0; buffer < a.samples.size(); ++buffer) {
            ASSERT_EQ(0, std::memcmp(a.samples[buffer].data(), b.samples[buffer].data(),
                                     a.samples[buffer].size() * sizeof(float)))
                << "buffer " << buffer << ", gain " << from << " -> " << to << ", cycle " << cycle;
          }
          ASSERT_EQ(std::bit_cast<std::uint32_t>(portable->currentGain),
                    std::bit_cast<std::uint32_t>(widened->currentGain));
          ASSERT_EQ(portable->lastAudibleCallback.load(), widened->lastAudibleCallback.load());
          const auto portableLive = portable->liveAudioReport.take();
          const auto widenedLive = widened->liveAudioReport.take();
          ASSERT_EQ(portableLive.has_value(), widenedLive.has_value());
          if (portableLive) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(portableLive->peak), std::bit_cast<std::uint32_t>(widenedLive->peak));
          }
        }
      }
    }
  }
}

TEST(TapRenderTest, WidePathGivesThePortableLoopsBitsAndReports) {
  expectWidePathMatchesPortableLoops(&test_support::kScalarRenderKernels);
}

TEST(TapRenderTest, WideKernelsGiveThePortableLoopsBitsAndReports) {
  const platform::WideRenderKernels* wide = platform::wideRenderKernels();
  if (wide == nullptr) GTEST_SKIP() << "this build or CPU has no wide kernels; the portable loops are the render";
  expectWidePathMatchesPortableLoops(wide);
}

TEST(TapReportsTest, FirstCallbackReportedOnceAndSilenceNeverReportsLiveAudio) {
  auto state = settledState(0.49f);
  BufferSet in({2}, 512), out({2}, 512);
  renderTapBuffers(in.list(), out.list(), *state);
  renderTapBuffers(in.list(), out.list(), *state);
  auto first = state->firstCallbackReport.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(firstCallbackReportLine(*first, "IOProc"), "IOProc callback #1: in=[2ch/4096B] out=[2ch/4096B] gain=0.49");
  EXPECT_FALSE(state->firstCallbackReport.take());
  EXPECT_FALSE(state->liveAudioReport.take());

  in.samples[0][5] = -0.5f;
  renderTapBuffers(in.list(), out.list(), *state);
  renderTapBuffers(in.list(), out.list(), *state);
  auto live = state->liveAudioReport.take();
  ASSERT_TRUE(live);
  EXPECT_EQ(liveAudioReportLine(*live, "IOProc"), "IOProc LIVE AUDIO DETECTED! peak=0.5 gain=0.49");
  EXPECT_FALSE(state->liveAudioReport.take());
}

// After the first audible buffer only "was anything audible" is tracked, which the render may
// stop looking for once it saw a loud sample: a single loud sample anywhere in any buffer still
// counts, and a quiet cycle does not.
TEST(TapReportsTest, OneLoudSampleAnywhereMarksTheCycleAudible) {
  // A frame count that leaves a partial last block puts a few of the positions into it.
  struct Layout {
    const char* name;
    std::vector<std::uint32_t> in, out;
    std::size_t frames = 256;
  };
  const Layout layouts[] = {{"A", {2}, {2}},
                            {"B", {2}, {1, 1}},
                            {"C", {1, 1}, {2}},
                            {"D", {1, 1}, {1, 1}},
                            {"B, partial last block", {2}, {1, 1}, 253},
                            {"C, partial last block", {1, 1}, {2}, 253},
                            {"D, partial last block", {1, 1}, {1, 1}, 253},
                            {"B, sixteen channels", {16}, std::vector<std::uint32_t>(16, 1)},
                            {"C, sixteen channels", std::vector<std::uint32_t>(16, 1), {16}}};
  const std::size_t positions[] = {0, 63, 64, 65, 250, 252, 300, 505, 511};
  for (const Layout& layout : layouts) {
    for (const float gain : {0.49f, 2.0f}) {
      auto state = settledState(gain);
      BufferSet in(layout.in, layout.frames), out(layout.out, layout.frames);
      in.samples[0][0] = 0.5f;
      renderTapBuffers(in.list(), out.list(), *state);
      ASSERT_TRUE(state->liveAudioReport.take()) << layout.name;
      for (std::size_t buffer = 0; buffer < in.samples.size(); ++buffer) {
        for (std::size_t position : positions) {
          if (position >= in.samples[buffer].size()) continue;
          in.fill([](std::size_t, std::size_t) { return 0.0004f; });
          const std::int64_t before = state->lastAudibleCallback.load();
          renderTapBuffers(in.list(), out.list(), *state);
          EXPECT_EQ(state->lastAudibleCallback.load(), before) << layout.name << " quiet cycle";
          in.samples[buffer][position] = -0.001f;
          renderTapBuffers(in.list(), out.list(), *state);
          EXPECT_EQ(state->lastAudibleCallback.load(), state->callbackCount.load())
              << layout.name << " gain " << gain << " buffer " << buffer << " sample " << position;
        }
      }
    }
  }
}

TEST(TapReportsTest, ZeroFrameCycleChangesNothingButTheFirstReport) {
  auto state = settledState(0.49f);
  state->targetGain = 1.0f;
  BufferSet in({2, 2}, 0), out({2, 2}, 0);
  renderTapBuffers(in.list(), out.list(), *state);
  EXPECT_EQ(state->currentGain, 0.49f);
  auto first = state->firstCallbackReport.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(firstCallbackReportLine(*first, "IOProc"), "IOProc callback #1: in=[2ch/0B,2ch/0B] out=[2ch/0B,2ch/0B] gain=1.0");
  EXPECT_FALSE(state->liveAudioReport.take());
}

// The render callback on a real thread while the main thread writes gains and drains reports:
// run under TSan this proves the shared state is race-free.
TEST(TapRenderStressTest, CallbackOnRealThreadWhileGainsChange) {
  auto state = settledState(0.49f);
  std::atomic<bool> stop{false};
  std::thread realtime([&] {
    BufferSet in({2}, 128), out({2}, 128);
    in.fill([](std::size_t, std::size_t i) { return (i % 7) * 0.1f; });
    while (!stop.load()) renderTapBuffers(in.list(), out.list(), *state);
  });
  constexpr std::int64_t kCallbacks = 2000;
  for (int i = 0; state->callbackCount.load() < kCallbacks; ++i) {
    state->targetGain.store(static_cast<float>(i % 3) * 0.75f);
    (void)state->firstCallbackReport.take();
    (void)state->liveAudioReport.take();
  }
  stop = true;
  realtime.join();
  EXPECT_GE(state->callbackCount.load(), kCallbacks);
}

}  // namespace
}  // namespace quorrel
