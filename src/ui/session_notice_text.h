#pragma once

#include <string>
#include <vector>

#include "platform/session_notice.h"

namespace quorrel {
class AppLanguage;
}

namespace quorrel::ui {

// The popover's words for a fact of the session, in the interface language.
std::string sessionNoticeText(const platform::SessionNotice& notice, const AppLanguage& language);

// The texts of all notices, in the order given.
std::vector<std::string> sessionNoticeTexts(const std::vector<platform::SessionNotice>& notices,
                                            const AppLanguage& language);

}  // namespace quorrel::ui
