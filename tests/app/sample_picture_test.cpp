#include "app/simulator/sample_picture.h"

#include <gtest/gtest.h>

namespace quorrel::simulator {
namespace {

// A linear table of `entries` entries from 0 to `top`.
std::vector<float> ramp(std::size_t entries, float top) {
  std::vector<float> channel(entries);
  for (std::size_t i = 0; i < entries; ++i) channel[i] = top * float(i) / float(entries - 1);
  return channel;
}

TEST(SamplePicture, ChannelLookupSpreadsTheTableOverEightBitValues) {
  struct Case {
    const char* name;
    std::vector<float> channel;
    std::uint8_t in, out;
  } cases[] = {
      {"empty is identity", {}, 200, 200},
      {"full ramp is identity", ramp(256, 1.0f), 200, 200},
      {"half ramp halves", ramp(256, 0.5f), 255, 128},
      {"half ramp keeps black", ramp(256, 0.5f), 0, 0},
      // Between two entries the value is interpolated, not snapped to one of them.
      {"two entries interpolate", {0.0f, 1.0f}, 128, 128},
      {"a short table reaches its top", ramp(3, 0.4f), 255, 102},
      {"values beyond 1 are clipped", {0.0f, 2.0f}, 255, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(channelLookup(c.channel)[c.in], c.out) << c.name;
}

TEST(SamplePicture, TablesAndBacklightChangeWhatThePictureShows) {
  const RGBPicture sample = samplePicture(70, 20);
  const auto white = sample.at(0, 0);
  ASSERT_EQ(white, (std::array<std::uint8_t, 3>{235, 235, 235}));
  // The bottom rows are a grey ramp from black to white.
  EXPECT_EQ(sample.at(0, 19), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(sample.at(69, 19), (std::array<std::uint8_t, 3>{255, 255, 255}));

  EXPECT_EQ(throughTransferTable(sample, std::nullopt).pixels, sample.pixels);
  // A table that dims only red leaves a colour cast.
  const sim::SimTransferTable redHalved{ramp(256, 0.5f), ramp(256, 1.0f), ramp(256, 1.0f)};
  EXPECT_EQ(throughTransferTable(sample, redHalved).at(0, 0), (std::array<std::uint8_t, 3>{118, 235, 235}));

  EXPECT_EQ(underBacklight(sample, 0.5).at(69, 19), (std::array<std::uint8_t, 3>{128, 128, 128}));
  EXPECT_EQ(underBacklight(sample, 0.0).at(0, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace quorrel::simulator
