#pragma once

#include <string>

#include "base/published.h"

namespace quorrel {

namespace platform {
class SettingsStore;
class System;
}  // namespace platform

// The interface language, German or English. The stored override wins; without one the
// system's first preferred language decides. Main thread only.
class AppLanguage {
 public:
  static constexpr const char* defaultsKey = "quorrel_language_override";

  AppLanguage(platform::SettingsStore& settings, const platform::System& system);

 private:
  Published<bool> isEnglish_{false};

 public:
  const Observable<bool>& isEnglish{isEnglish_};

  // Switches the language and stores the choice ("en" or "de") before the flag changes.
  void toggle();

  // Picks the text of the current language.
  const char* text(const char* english, const char* german) const {
    return isEnglish() ? english : german;
  }

 private:
  platform::SettingsStore& settings_;
};

}  // namespace quorrel
