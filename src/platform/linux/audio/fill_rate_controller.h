#pragma once

#include <cstdint>

namespace quorrel::linux_backend {

// Keeps the fill of a playback buffer, fed by a record stream on another clock, at its target by
// setting the playback stream's sample rate: a buffer that grows is played a little faster, one
// that shrinks a little slower, so no block is ever dropped or repeated. A proportional-integral
// law on the fill error, whose integral settles on the clocks' drift. Not thread-safe; one
// owner.
class FillRateController {
 public:
  // How much the rate may deviate from nominal (0.5 %, five times the worst drift of a USB or
  // HDMI clock).
  static constexpr double kMaxDeviation = 0.005;
  // Gains per second of fill error (in seconds of audio): a critically damped loop that settles
  // in about half a minute, slow enough that the measurement's jitter does not reach the pitch.
  static constexpr double kProportionalGain = 0.4;
  static constexpr double kIntegralGain = 0.04;

  FillRateController(std::uint32_t nominalRate, double targetFillSeconds);

  // Takes one fill measurement (seconds of audio queued); averaged until the next update.
  void addMeasurement(double fillSeconds);
  // Closes one control period of `elapsedSeconds`; returns the playback rate to set (whole Hz,
  // as the server takes it). Without measurements in the period the rate stays.
  std::uint32_t update(double elapsedSeconds);

  std::uint32_t rate() const { return rate_; }
  double targetFillSeconds() const { return targetFill_; }
  // The mean fill of the last closed period; the target before the first.
  double meanFillSeconds() const { return meanFill_; }

 private:
  std::uint32_t nominal_;
  double targetFill_;
  double sum_ = 0;
  int count_ = 0;
  double integral_ = 0;
  double meanFill_;
  std::uint32_t rate_;
};

}  // namespace quorrel::linux_backend
