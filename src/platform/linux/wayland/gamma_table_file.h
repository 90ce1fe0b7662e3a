#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorrel::linux_backend {

// The table a gamma control's set_gamma request carries: the red ramp, then the green, then the
// blue, each of the control's size in native-endian 16-bit entries. Empty when the three ramps
// differ in length.
std::vector<std::uint16_t> packGammaTable(std::span<const std::uint16_t> red, std::span<const std::uint16_t> green,
                                          std::span<const std::uint16_t> blue);

// An anonymous memory file holding exactly `table`, positioned at its start and sealed against
// resizing and writes, for the compositor to map; -1 when it cannot be made. The caller closes it.
int makeGammaTableFile(std::span<const std::uint16_t> table);

}  // namespace quorrel::linux_backend
