#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/realtime_report_slot.h"
#include "platform/render_kernels.h"

namespace quorrel {

// The shape of one buffer as the first-callback report shows it.
struct BufferShape {
  std::uint32_t channels = 0;
  std::uint32_t bytes = 0;
};

// What the first callback of a bridge saw. Buffers beyond kMaxReportedBuffers are left out.
struct FirstCallbackReport {
  static constexpr std::uint32_t kMaxReportedBuffers = 32;
  std::uint32_t inputCount = 0;
  std::uint32_t outputCount = 0;
  std::array<BufferShape, kMaxReportedBuffers> input{};
  std::array<BufferShape, kMaxReportedBuffers> output{};
  float gain = 0;
};

// The first audible buffer of a bridge.
struct LiveAudioReport {
  float peak = 0;
  float gain = 0;
};

// The gain state shared by the controller (main thread, audio set-up queue) and the render
// callback (real-time thread).
class TapDSPState {
 public:
  static constexpr float kInitialGain = 0.7f;

  // Written on the main thread, read once per callback. An atomic float is one lock-free load
  // or store, which is all the lock around it would guard.
  std::atomic<float> targetGain{kInitialGain};
  // The smoothed gain at the end of the last callback. Only the callback touches it while a
  // bridge runs; the build resets it before the device starts.
  float currentGain = kInitialGain;
  // Callbacks since the bridge started. Atomic so that the bridge monitor can read it.
  std::atomic<std::int64_t> callbackCount{0};
  // The first audible buffer has been reported.
  bool loggedFirstNonZero = false;
  // The number of the last callback whose input was audible (0: none yet), for the monitor.
  std::atomic<std::int64_t> lastAudibleCallback{0};
  // The number of the last callback that came with no input at all: the device idles because
  // nothing plays, which is not the silence of a dead tap.
  std::atomic<std::int64_t> lastIdleCallback{0};

  // The wide kernels the render takes for a settled gain below the limiter, or null for its
  // portable loops (which give the same bits). Set before a bridge starts.
  const platform::WideRenderKernels* wideKernels = platform::wideRenderKernels();

  RealtimeReportSlot<FirstCallbackReport> firstCallbackReport;
  RealtimeReportSlot<LiveAudioReport> liveAudioReport;

  static_assert(std::atomic<float>::is_always_lock_free);
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);

  // Starts a new bridge at the target gain with no fade-in. Only while no callback runs.
  void resetForStart() noexcept {
    currentGain = targetGain.load(std::memory_order_relaxed);
    callbackCount.store(0, std::memory_order_relaxed);
    loggedFirstNonZero = false;
    lastAudibleCallback.store(0, std::memory_order_relaxed);
    lastIdleCallback.store(0, std::memory_order_relaxed);
  }
};

}  // namespace quorrel
