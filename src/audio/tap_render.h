#pragma once

#include "audio/tap_dsp_state.h"
#include "platform/audio_hardware.h"

namespace quorrel {

// Per sample frame the gain moves this share of the way to its target (about 4.6 ms at 48 kHz).
inline constexpr float kGainSmoothing = 0.0045f;

// One frame of the glide. In single precision the step alone stops a few ulps short of its
// target (from 2.0 down to 1.0 it settles at 1.000013, which keeps the limiter engaged), so a step
// that no longer moves the gain lands on the target: every glide ends exactly on it.
constexpr float glideStep(float g, float target) noexcept {
  const float next = g + (target - g) * kGainSmoothing;
  return next == g ? target : next;
}

// The limiter acts only while the smoothed gain is above this.
inline constexpr float kLimiterEngageGain = 1.0f;
// Magnitudes above the threshold are bent into the knee, so the output never exceeds 1.0.
inline constexpr float kLimiterThreshold = 0.94f;
inline constexpr float kLimiterKnee = 0.06f;
// An input peak above this is audible.
inline constexpr float kLiveAudioThreshold = 0.0005f;

// From here on single-precision tanh is exactly 1 (tested over every float up to 10).
inline constexpr float kTanhSaturation = 9.1f;

// tanh in single precision, correctly rounded for every argument the knee can receive (within
// 1 ulp, monotonic and exactly ±1 from the saturation on, for every float), branch-free so that
// the limiter vectorises. Real-time safe.
float kneeTanh(float t) noexcept;

// Identity up to the threshold, then a tanh knee (kneeTanh) towards ±1.0. Real-time safe.
float softLimit(float y) noexcept;

// The I/O procedure body: copies the tapped input to the output in one of four buffer layouts,
// gliding the gain towards the target frame by frame and limiting softly above unity. Posts the
// two one-time reports into the state's slots. Real-time safe.
void renderTapBuffers(const platform::AudioBufferList& input, platform::AudioBufferList& output,
                      TapDSPState& state) noexcept;

}  // namespace quorrel
