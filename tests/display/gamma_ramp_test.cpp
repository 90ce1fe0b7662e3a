#include "display/gamma_ramp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display/mode_label.h"
#include "platform/sim/system/sim_settings_store.h"
#include "platform/sim/system/sim_system.h"
#include "services/app_language.h"

namespace quorrel {
namespace {

TEST(GammaRamp, IdentityAtAndAboveThresholdWhateverTheFloor) {
  for (double level : {0.999, 1.0, 1.7}) {
    for (bool ultraDim : {true, false}) {
      const TransferTable t = makeGammaRamp(level, ultraDim);
      for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t[i], static_cast<float>(i) / 255.0f) << level << " " << i;
      }
      EXPECT_EQ(t[255], 1.0f);
    }
  }
}

TEST(GammaRamp, TopEntryIsTheScaleOfTheCurve) {
  struct Case {
    double level;
    bool ultraDim;
    double top;
  };
  const Case cases[] = {
      {0.998, true, std::pow(0.998, 1.35) * 0.9 + 0.1},
      {0.5, true, 0.4531},
      {0.05, true, 0.1158},
      {0.5, false, 0.5260},
      {0.05, false, 0.2337},
      {0.0, true, 0.10},
      {0.0, false, 0.22},
      {-0.3, true, 0.10},
      {NAN, true, 1.0},
  };
  for (const Case& c : cases) {
    const TransferTable t = makeGammaRamp(c.level, c.ultraDim);
    EXPECT_NEAR(t[255], c.top, 5e-5) << c.level << " " << c.ultraDim;
  }
  EXPECT_NEAR(makeGammaRamp(0.998, true)[255], 0.9976, 5e-5);
}

TEST(GammaRamp, RampStartsAtZeroAndIsLinearInTheEntry) {
  const TransferTable t = makeGammaRamp(0.37, false);
  const double scale = std::pow(0.37, 1.35) * (1 - 0.22) + 0.22;
  EXPECT_EQ(t[0], 0.0f);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(t[i], static_cast<float>(i / 255.0 * scale)) << i;
  }
}

TEST(ModeLabel, OnlyTheBuiltInLabelFollowsTheLanguage) {
  sim::SimSettingsStore settings;
  sim::SimSystem system;
  system.setPreferredLanguages({"de-DE"});
  AppLanguage language(settings, system);
  EXPECT_EQ(modeLabel(BrightnessMode::nativeBuiltIn, language), "Integriert");
  EXPECT_EQ(modeLabel(BrightnessMode::hardwareDDC, language), "Hardware DDC/CI");
  EXPECT_EQ(modeLabel(BrightnessMode::smoothGamma, language), "Smooth Gamma");
  language.toggle();
  EXPECT_EQ(modeLabel(BrightnessMode::nativeBuiltIn, language), "Built-in");
  EXPECT_EQ(modeLabel(BrightnessMode::hardwareDDC, language), "Hardware DDC/CI");
  EXPECT_EQ(modeLabel(BrightnessMode::smoothGamma, language), "Smooth Gamma");
}

}  // namespace
}  // namespace quorrel
