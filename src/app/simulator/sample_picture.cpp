#include "app/simulator/sample_picture.h"

#include <algorithm>
#include <cmath>

namespace quorrel::simulator {

namespace {

constexpr int kMaxValue = 255;

// White, yellow, cyan, green, magenta, red, blue: the classic bars.
constexpr std::array<std::array<std::uint8_t, 3>, 7> kBars{{
    {235, 235, 235},
    {235, 235, 16},
    {16, 235, 235},
    {16, 235, 16},
    {235, 16, 235},
    {235, 16, 16},
    {16, 16, 235},
}};

// The share of the picture's height the bars take; the ramp fills the rest.
constexpr double kBarsShare = 0.6;

std::uint8_t toByte(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * kMaxValue));
}

template <class MapPixel>
RGBPicture mapped(const RGBPicture& picture, MapPixel map) {
  RGBPicture result = picture;
  for (std::size_t i = 0; i + 2 < result.pixels.size(); i += 3) map(&result.pixels[i]);
  return result;
}

}  // namespace

std::array<std::uint8_t, 3> RGBPicture::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

RGBPicture samplePicture(int width, int height) {
  RGBPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  const int barsHeight = static_cast<int>(height * kBarsShare);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &picture.pixels[(std::size_t(y) * width + x) * 3];
      if (y < barsHeight) {
        const auto& bar = kBars[std::size_t(x) * kBars.size() / width];
        std::copy(bar.begin(), bar.end(), p);
      } else {
        const double ramp = width > 1 ? double(x) / (width - 1) : 0.0;
        std::fill(p, p + 3, toByte(ramp));
      }
    }
  }
  return picture;
}

std::array<std::uint8_t, 256> channelLookup(const std::vector<float>& channel) {
  std::array<std::uint8_t, 256> lookup{};
  for (int v = 0; v <= kMaxValue; ++v) {
    if (channel.empty()) {
      lookup[v] = static_cast<std::uint8_t>(v);
      continue;
    }
    const double position = double(v) / kMaxValue * double(channel.size() - 1);
    const std::size_t below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, channel.size() - 1);
    const double fraction = position - double(below);
    lookup[v] = toByte(channel[below] + (channel[above] - channel[below]) * fraction);
  }
  return lookup;
}

RGBPicture throughTransferTable(const RGBPicture& picture,
                                const std::optional<sim::SimTransferTable>& table) {
  if (!table) return picture;
  const auto red = channelLookup(table->red);
  const auto green = channelLookup(table->green);
  const auto blue = channelLookup(table->blue);
  return mapped(picture, [&](std::uint8_t* p) {
    p[0] = red[p[0]];
    p[1] = green[p[1]];
    p[2] = blue[p[2]];
  });
}

RGBPicture underBacklight(const RGBPicture& picture, double level) {
  const double light = std::clamp(level, 0.0, 1.0);
  return mapped(picture, [light](std::uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = toByte(p[c] * light / kMaxValue);
  });
}

}  // namespace quorrel::simulator
