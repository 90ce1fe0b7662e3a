#pragma once

#include <cstddef>
#include <cstdint>

namespace quorrel::linux_backend {

// Decides when a playback's fill has stayed above its target long enough to be trimmed back: a
// fill more than `margin` above the target in `kMeasuresBeforeTrim` measurements in a row (one
// high reading is the measurement's own step, PipeWire's graph cycle) is trimmed by the
// smallest excess among them. Sizes in bytes. Not thread-safe; one owner.
class FillTrim {
 public:
  static constexpr int kMeasuresBeforeTrim = 3;

  explicit FillTrim(std::size_t margin) : margin_(margin) {}

  // One measurement of the fill against the target it should hold; returns how many bytes to
  // trim now (0: none).
  std::size_t onMeasured(std::int64_t fill, std::size_t target);
  // Starts the count afresh (the fill was reset).
  void reset() { measures_ = 0; }

 private:
  std::size_t margin_;
  int measures_ = 0;
  std::int64_t smallestExcess_ = 0;
};

}  // namespace quorrel::linux_backend
