#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/display/sim_displays.h"

namespace quorrel::simulator {

// An 8-bit RGB picture, rows top to bottom, three bytes per pixel.
struct RGBPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  std::array<std::uint8_t, 3> at(int x, int y) const;
};

// The sample picture a simulated display shows: colour bars over a grey ramp, so that dimming
// and any colour cast of a transfer table are easy to see.
RGBPicture samplePicture(int width, int height);

// One channel of a transfer table as a lookup for 8-bit values: the table's entries spread
// evenly over 0...255 and interpolated linearly, as the display's hardware applies them.
// An empty channel maps every value to itself.
std::array<std::uint8_t, 256> channelLookup(const std::vector<float>& channel);

// The picture as the display shows it through `table`; the system's own colour settings
// (nullopt) leave it unchanged.
RGBPicture throughTransferTable(const RGBPicture& picture,
                                const std::optional<sim::SimTransferTable>& table);

// The picture as a backlight at `level` (0...1) lights it.
RGBPicture underBacklight(const RGBPicture& picture, double level);

}  // namespace quorrel::simulator
