#include "hud/hud_content.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorrel {
namespace {

const RGBAColor kWhite95 = palette::white.withAlpha(0.95);
const RGBAColor kWhite18 = palette::white.withAlpha(0.18);

std::vector<int> litSegments(const HUDContent& content) {
  std::vector<int> lit;
  for (int i = 0; i < kHUDSegmentCount; ++i) {
    if (content.segments[static_cast<std::size_t>(i)].isLit) lit.push_back(i);
  }
  return lit;
}

std::vector<int> range(int from, int through) {
  std::vector<int> out;
  for (int i = from; i <= through; ++i) out.push_back(i);
  return out;
}

struct ContentCase {
  HUDKind kind;
  double value;
  const char* symbol;
  const char* text;
  std::vector<int> lit;
};

TEST(HUDContent, SymbolTextAndSegmentsByKindAndValue) {
  const ContentCase cases[] = {
      {HUDKind::brightness, 0.34, "sun.min.fill", "34 %", range(0, 5)},
      {HUDKind::brightness, 0.35, "sun.max.fill", "35 %", range(0, 5)},
      {HUDKind::brightness, 0.0625, "sun.min.fill", "6 %", {0}},
      {HUDKind::brightness, 0.0, "sun.min.fill", "0 %", {}},
      {HUDKind::brightness, 1.0, "sun.max.fill", "100 %", range(0, 15)},
      {HUDKind::brightness, 0.625, "sun.max.fill", "63 %", range(0, 9)},
      {HUDKind::brightness, -0.2, "sun.min.fill", "-20 %", {}},
      {HUDKind::volume, 0.005, "speaker.slash.fill", "1 %", {}},
      {HUDKind::volume, 0.01, "speaker.slash.fill", "1 %", {}},
      {HUDKind::volume, 0.02, "speaker.wave.1.fill", "2 %", {0}},
      {HUDKind::volume, 0.35, "speaker.wave.2.fill", "35 %", range(0, 5)},
      {HUDKind::volume, 0.72, "speaker.wave.3.fill", "72 %", range(0, 11)},
      {HUDKind::volume, 1.0, "speaker.wave.3.fill", "100 %", range(0, 15)},
      {HUDKind::volume, 1.2, "speaker.wave.3.fill", "120 %", range(0, 15)},
      {HUDKind::volume, 1.5, "speaker.wave.3.fill", "150 %", range(0, 15)},
      {HUDKind::mute, 0.8, "speaker.slash.fill", "Muted", {}},
  };
  for (const ContentCase& c : cases) {
    SCOPED_TRACE(c.value);
    const HUDContent content = makeHUDContent(c.kind, c.value, "LG UltraFine", true);
    EXPECT_EQ(content.symbolName, c.symbol);
    EXPECT_EQ(content.valueText, c.text);
    EXPECT_EQ(litSegments(content), c.lit);
    EXPECT_EQ(content.subtitle, "LG UltraFine");
  }
}

TEST(HUDContent, EveryFineStepMovesTheBar) {
  // From half way up, four fine steps fill the segment the level ends in a quarter at a time.
  double previous = -1;
  for (int step = 1; step <= 4; ++step) {
    const double value = 0.5 + step / 64.0;
    const HUDContent content = makeHUDContent(HUDKind::brightness, value, "LG UltraFine", true);
    const HUDSegment& ending = content.segments[8];
    ASSERT_TRUE(ending.isLit) << value;
    EXPECT_DOUBLE_EQ(ending.fill, step / 4.0) << value;
    EXPECT_GT(ending.fill, previous);
    previous = ending.fill;
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(content.segments[static_cast<std::size_t>(i)].fill, 1.0) << i;
    EXPECT_DOUBLE_EQ(content.segments[9].fill, 0.0);
  }
}

TEST(HUDContent, MuteTextFollowsTheLanguage) {
  EXPECT_EQ(hudValueText(HUDKind::mute, 0, true), "Muted");
  EXPECT_EQ(hudValueText(HUDKind::mute, 0, false), "Stumm");
  EXPECT_EQ(hudValueText(HUDKind::volume, 0.5, false), "50 %");
}

TEST(HUDContent, BoostRangeTurnsSymbolTextAndTopSegmentsCyan) {
  const HUDContent boosted = makeHUDContent(HUDKind::volume, 1.2, "Speakers", true);
  EXPECT_EQ(boosted.symbolColor, palette::cyan);
  EXPECT_EQ(boosted.valueTextColor, palette::cyan);
  for (int i = 0; i < kHUDSegmentCount; ++i) {
    EXPECT_EQ(boosted.segments[static_cast<std::size_t>(i)].color, i >= 12 ? palette::cyan : kWhite95)
        << i;
  }

  // Exactly 100 %, 101 % and brightness above 1 are not boost.
  for (const auto& [kind, value] : {std::pair{HUDKind::volume, 1.0}, std::pair{HUDKind::volume, 1.01},
                                    std::pair{HUDKind::brightness, 1.2}}) {
    const HUDContent plain = makeHUDContent(kind, value, "", true);
    EXPECT_EQ(plain.symbolColor, kWhite95);
    EXPECT_EQ(plain.valueTextColor, palette::white.withAlpha(0.62));
    EXPECT_EQ(plain.segments[15].color, kWhite95);
  }
  EXPECT_EQ(makeHUDContent(HUDKind::volume, 0.2, "", true).segments[15].color, kWhite18);
}

}  // namespace
}  // namespace quorrel
