#include "services/app_language.h"

#include <gtest/gtest.h>

#include "platform/sim/system/sim_settings_store.h"
#include "platform/sim/system/sim_system.h"

namespace quorrel {
namespace {

struct LanguageCase {
  const char* name;
  std::optional<std::string> stored;
  std::vector<std::string> system;
  bool english;
};

TEST(AppLanguage, InitialLanguageFromOverrideOrFirstPreferredLanguage) {
  const LanguageCase cases[] = {
      {"de-AT first", std::nullopt, {"de-AT", "en-US"}, false},
      {"en-GB first", std::nullopt, {"en-GB", "de-DE"}, true},
      {"empty list", std::nullopt, {}, true},
      {"stored de wins", std::string("de"), {"en-US"}, false},
      {"stored en wins", std::string("en"), {"de-DE"}, true},
      {"EN is not en", std::string("EN"), {"de-CH"}, false},
      {"upper-case system tag", std::nullopt, {"DE-de"}, false},
      {"other language", std::nullopt, {"fr-FR"}, true},
  };
  for (const auto& c : cases) {
    sim::SimSettingsStore settings;
    sim::SimSystem system;
    if (c.stored) settings.setValue(AppLanguage::defaultsKey, *c.stored);
    system.setPreferredLanguages(c.system);
    AppLanguage language(settings, system);
    EXPECT_EQ(language.isEnglish(), c.english) << c.name;
  }
}

TEST(AppLanguage, ToggleStoresBeforeTheFlagChangesAndTwoTogglesReturn) {
  sim::SimSettingsStore settings;
  sim::SimSystem system;
  system.setPreferredLanguages({"de-DE"});
  AppLanguage language(settings, system);
  std::optional<std::string> storedWhenFlagChanged;
  auto subscription = language.isEnglish.subscribe(
      [&](const bool&) { storedWhenFlagChanged = settings.stringValue(AppLanguage::defaultsKey); });

  language.toggle();
  EXPECT_TRUE(language.isEnglish());
  EXPECT_EQ(storedWhenFlagChanged, "en");

  language.toggle();
  EXPECT_FALSE(language.isEnglish());
  EXPECT_EQ(settings.stringValue(AppLanguage::defaultsKey), "de");
  EXPECT_STREQ(language.text("Muted", "Stumm"), "Stumm");
}

}  // namespace
}  // namespace quorrel
