#pragma once

#include "ui/popover_view_model.h"

namespace quorrel {
class AppControllers;
namespace platform {
struct Platform;
}
}  // namespace quorrel

namespace quorrel::ui {

// The popover's collaborators: the program's controllers (created), the login item, the
// language and the platform's accessibility check, settings opener, session notices and main
// queue. The one place the record is assembled, for the app, the snapshot tool and the tests
// alike.
PopoverViewModel::Controllers popoverControllers(AppControllers& controllers,
                                                 LaunchAtLoginManager& launchAtLogin,
                                                 AppLanguage& language, platform::Platform& platform);

}  // namespace quorrel::ui
