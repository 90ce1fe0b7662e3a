#include "app/composition_root.h"

#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_platform.h"

namespace quorrel {

CompositionRoot::CompositionRoot(Backend backend, Queue& mainQueue, std::ostream& out)
    : dispatcher_(mainQueue) {
  if (backend == Backend::simulated) {
    simPlatform_ = std::make_unique<sim::SimPlatform>(dispatcher_);
    platform_ = &simPlatform_->platform();
  } else {
    linuxPlatform_ = std::make_unique<linux_backend::LinuxPlatform>(dispatcher_, out);
    platform_ = &linuxPlatform_->platform();
  }

  log_ = std::make_shared<DiagnosticLog>(platform_->system, out);
  installDiagnosticLog(log_);

  // Every text consults the language, so it comes before the controllers that build texts.
  language_ = std::make_unique<AppLanguage>(platform_->settings, platform_->system);

  // Controllers, in this order, as their subsystems land (each begins its work when created):
  // 1. DisplayController (discovers displays on the global queue; writes routingBox_).
  // 2. AudioTapController (reads its settings, installs device listeners, may start the
  //    bridge; writes routingBox_).
  // 3. MediaKeyInterceptor (holds routingBox_; checks the accessibility permission, starts its
  //    tap thread and the 2-second permission poll).

  // Created with the popover: the login item, then the UpdateManager when it lands.
  launchAtLogin_ = std::make_unique<LaunchAtLoginManager>(platform_->loginItems, out);
}

CompositionRoot::~CompositionRoot() {
  // Reverse order. The controllers above are destroyed here, before the platform, as they land:
  // UpdateManager, MediaKeyInterceptor, AudioTapController, DisplayController.
  launchAtLogin_.reset();
  language_.reset();
  installDiagnosticLog(nullptr);
  log_.reset();
  platform_ = nullptr;
  linuxPlatform_.reset();  // Writes unsaved settings.
  simPlatform_.reset();
}

}  // namespace quorrel
