#include "services/app_language.h"

#include "base/text.h"
#include "platform/settings_store.h"
#include "platform/system.h"

namespace quorrel {

namespace {

constexpr const char* kEnglishCode = "en";
constexpr const char* kGermanCode = "de";

}  // namespace

AppLanguage::AppLanguage(platform::SettingsStore& settings, const platform::System& system)
    : settings_(settings) {
  const auto stored = settings_.stringValue(defaultsKey);
  bool english;
  if (stored == kEnglishCode) {
    english = true;
  } else if (stored == kGermanCode) {
    english = false;
  } else {
    const auto languages = system.preferredLanguages();
    const std::string first = languages.empty() ? kEnglishCode : asciiLowercased(languages.front());
    english = first.rfind(kGermanCode, 0) != 0;
  }
  isEnglish_.set(english);
}

void AppLanguage::toggle() {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::string code = isEnglish() ? kGermanCode : kEnglishCode;
  settings_.setValue(defaultsKey, code);
  isEnglish_.set(code == kEnglishCode);
}

}  // namespace quorrel
