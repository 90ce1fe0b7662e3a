#include "services/app_language.h"

#include <algorithm>
#include <cctype>

#include "platform/settings_store.h"
#include "platform/system.h"

namespace quorrel {

namespace {

constexpr const char* kEnglishCode = "en";
constexpr const char* kGermanCode = "de";

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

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
    const std::string first = languages.empty() ? kEnglishCode : lowercased(languages.front());
    english = first.rfind(kGermanCode, 0) != 0;
  }
  isEnglish.set(english);
}

void AppLanguage::toggle() {
  const std::string code = isEnglish() ? kGermanCode : kEnglishCode;
  settings_.setValue(defaultsKey, code);
  isEnglish.set(code == kEnglishCode);
}

}  // namespace quorrel
