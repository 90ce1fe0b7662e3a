#include "ui/popover_controllers.h"

#include "composition/app_controllers.h"
#include "platform/platform.h"

namespace quorrel::ui {

PopoverViewModel::Controllers popoverControllers(AppControllers& controllers,
                                                 LaunchAtLoginManager& launchAtLogin,
                                                 AppLanguage& language, platform::Platform& platform) {
  return {*controllers.display(),   *controllers.nightLight(), *controllers.audio(), *controllers.keyInterceptor(),
          launchAtLogin,            *controllers.updates(), language,
          platform.eventTaps,       platform.system,        platform.windowing,
          platform.dispatcher.main()};
}

}  // namespace quorrel::ui
