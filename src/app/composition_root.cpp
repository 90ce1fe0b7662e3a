#include "app/composition_root.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/simulator/simulated_desktop_hud_panel.h"
#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_platform.h"
#include "ui/qt/popover_model.h"
#include "ui/qt/popover_view.h"

namespace quorrel {

namespace {

// The backend's areas, with the shell's alerts and application object in place of the
// backend's own.
platform::Platform withShell(const platform::Platform& backend, platform::Alerts& alerts,
                             platform::Application& application) {
  return platform::Platform{backend.dispatcher, backend.settings,  backend.system,
                            backend.loginItems, backend.windowing, backend.displays,
                            backend.audio,      backend.eventTaps, backend.network,
                            backend.bundles,    backend.files,     backend.processes,
                            backend.codeSignature, alerts,         application};
}

}  // namespace

CompositionRoot::CompositionRoot(Backend backend, Queue& mainQueue, std::ostream& out)
    : dispatcher_(mainQueue) {
  if (backend == Backend::simulated) {
    simPlatform_ = std::make_unique<sim::SimPlatform>(dispatcher_);
    platform_.emplace(withShell(simPlatform_->platform(), alerts_, application_));
  } else {
    linuxPlatform_ = std::make_unique<linux_backend::LinuxPlatform>(dispatcher_, out);
    platform_.emplace(withShell(linuxPlatform_->platform(), alerts_, application_));
  }

  log_ = std::make_shared<DiagnosticLog>(platform_->system, out);
  installDiagnosticLog(log_);

  // Every text consults the language, so it comes before the controllers that build texts.
  language_ = std::make_unique<AppLanguage>(platform_->settings, platform_->system);
  hudPanel_ = std::make_unique<QtHUDPanel>();
  HUDPanel* panel = hudPanel_.get();
  if (simPlatform_) {
    simulatedHUDPanel_ = std::make_unique<simulator::SimulatedDesktopHUDPanel>(
        *hudPanel_, simPlatform_->windowing, [] {
          const QScreen* screen = QGuiApplication::primaryScreen();
          return screen ? Size{double(screen->geometry().width()), double(screen->geometry().height())}
                        : Size{};
        });
    panel = simulatedHUDPanel_.get();
  }
  indicator_ = HUDWindowController::create(dispatcher_, platform_->windowing, *language_, *panel);
  controllers_ = std::make_unique<AppControllers>(
      AppControllers::Collaborators{*platform_, routingBox_, *indicator_, *language_});
  launchAtLogin_ = std::make_unique<LaunchAtLoginManager>(platform_->loginItems, out);
}

void CompositionRoot::loadPopover(QQuickView& view) {
  AppControllers& c = *controllers_;
  popoverModel_ = std::make_unique<ui::PopoverModel>(
      ui::PopoverViewModel::Controllers{*c.display(), *c.audio(), *c.keyInterceptor(),
                                        *launchAtLogin_, *c.updates(), *language_,
                                        platform_->eventTaps, platform_->system,
                                        dispatcher_.main()},
      [this] { platform_->application.terminate(); });
  ui::loadPopoverView(view, *popoverModel_);
}

CompositionRoot::~CompositionRoot() {
  // A bridge teardown that outlasted the quit's short wait still works on the platform's audio
  // hardware; it must end before the platform goes.
  const bool audioSettled = !controllers_ || controllers_->waitForAudioSetup(kAudioSettleSeconds);
  // Reverse order; the controllers go before the indicator they show and the platform.
  popoverModel_.reset();
  launchAtLogin_.reset();
  controllers_.reset();
  indicator_.reset();
  simulatedHUDPanel_.reset();
  hudPanel_.reset();
  language_.reset();
  installDiagnosticLog(nullptr);
  log_.reset();
  if (!audioSettled) {
    // The teardown hangs inside the platform: the ending process keeps the platform rather than
    // free it under the teardown. Settings are written as the platform's destruction would.
    platform_->settings.flush();
    (void)linuxPlatform_.release();
    (void)simPlatform_.release();
  }
  platform_.reset();
  linuxPlatform_.reset();  // Writes unsaved settings.
  simPlatform_.reset();
}

}  // namespace quorrel
