#include "services/app_language.h"

#include "base/text.h"
#include "platform/settings_store.h"
#include "platform/system.h"

namespace quorrel {

namespace {

constexpr const char* kEnglishCode = "en";
constexpr const char* kGermanCode = "de";

bool startsInEnglish(const platform::SettingsStore& settings, const platform::System& system) {
  const auto stored = settings.stringValue(AppLanguage::defaultsKey);
  if (stored == kEnglishCode) return true;
  if (stored == kGermanCode) return false;
  const auto languages = system.preferredLanguages();
  const std::string first = languages.empty() ? kEnglishCode : asciiLowercased(languages.front());
  return first.rfind(kGermanCode, 0) != 0;
}

}  // namespace

// The value is set before anyone can observe it, so construction may happen on any thread.
AppLanguage::AppLanguage(platform::SettingsStore& settings, const platform::System& system)
    : isEnglish_(startsInEnglish(settings, system)), settings_(settings) {}

void AppLanguage::toggle() {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::string code = isEnglish() ? kGermanCode : kEnglishCode;
  settings_.setValue(defaultsKey, code);
  isEnglish_.set(code == kEnglishCode);
}

}  // namespace quorrel
