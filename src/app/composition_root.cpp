#include "app/composition_root.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/shell/indicator_surface_choice.h"
#include "app/simulator/simulated_desktop_hud_panel.h"
#include "hud/qt/overlay_hud_panel.h"
#include "hud/qt/qt_hud_panel.h"
#include "platform/linux/audio/tap_watcher.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/wayland/overlay/wayland_overlay_surface.h"
#include "platform/sim/sim_platform.h"
#include "ui/popover_controllers.h"
#include "ui/qt/popover_model.h"
#include "ui/qt/popover_view.h"

namespace quorrel {

CompositionRoot::CompositionRoot(Backend backend, Queue& mainQueue, std::ostream& out)
    : dispatcher_(mainQueue) {
  if (backend == Backend::simulated) {
    simPlatform_ = std::make_unique<sim::SimPlatform>(dispatcher_, alerts_, application_);
    platform_ = &simPlatform_->platform();
  } else {
    linux_backend::DesktopOptions options;
    // The taps of this run are watched by this program again, started with the watcher's argument.
    options.tapWatcherCommand = {"/proc/self/exe", linux_backend::kTapWatcherArgument};
    linuxPlatform_ =
        std::make_unique<linux_backend::LinuxPlatform>(dispatcher_, alerts_, application_, out, options);
    platform_ = &linuxPlatform_->platform();
  }

  log_ = std::make_shared<DiagnosticLog>(platform_->system, out, platform_->system.diagnosticLogPath());
  installDiagnosticLog(log_);

  // Every text consults the language, so it comes before the controllers that build texts.
  language_ = std::make_unique<AppLanguage>(platform_->settings, platform_->system);
  HUDPanel& indicatorPanel = makeIndicatorPanel();
  indicator_ = HUDWindowController::create({dispatcher_, platform_->windowing, *language_, indicatorPanel});
  controllers_ = std::make_unique<AppControllers>(
      AppControllers::Collaborators{*platform_, routingBox_, *indicator_, *language_});
  launchAtLogin_ = std::make_unique<LaunchAtLoginManager>(platform_->loginItems, out);
}

HUDPanel& CompositionRoot::makeIndicatorPanel() {
  const std::string waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
  IndicatorSessionFacts facts{simPlatform_ != nullptr, !waylandDisplay.empty(), std::nullopt};
  auto choice = chooseIndicatorSurface(facts);
  if (std::holds_alternative<IndicatorProbe>(choice)) {
    overlaySurface_ = linux_backend::WaylandOverlaySurface::connect(waylandDisplay);
    facts.layerShellOverlay = overlaySurface_ != nullptr;
    choice = chooseIndicatorSurface(facts);
  }
  switch (std::get<IndicatorSurface>(choice)) {
    case IndicatorSurface::compositorOverlay:
      hudPanel_ = std::make_unique<OverlayHUDPanel>(*overlaySurface_);
      diagnosticLog("Indicator: an overlay surface of the Wayland compositor");
      return *hudPanel_;
    case IndicatorSurface::xWindow:
      break;
    case IndicatorSurface::simulatedScreenWindow:
      hudPanel_ = std::make_unique<QtHUDPanel>();
      simulatedHUDPanel_ = std::make_unique<simulator::SimulatedDesktopHUDPanel>(
          *hudPanel_, simPlatform_->windowing, [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? Size{double(screen->geometry().width()), double(screen->geometry().height())}
                          : Size{};
          });
      return *simulatedHUDPanel_;
  }
  hudPanel_ = std::make_unique<QtHUDPanel>();
  return *hudPanel_;
}

void CompositionRoot::loadPopover(QQuickView& view) {
  popoverModel_ = std::make_unique<ui::PopoverModel>(
      ui::popoverControllers(*controllers_, *launchAtLogin_, *language_, *platform_),
      [this] { platform_->application.terminate(); });
  ui::loadPopoverView(view, *popoverModel_);
}

void CompositionRoot::settleBeforeEnd() {
  if (controllers_) (void)controllers_->waitForAudioSetup(kAudioSettleTime);
  platform_->settings.flush();
}

CompositionRoot::~CompositionRoot() {
  // A bridge teardown that outlasted the quit's short wait still works on the platform's audio
  // carrier; it must end before the platform goes.
  const bool audioSettled = !controllers_ || controllers_->waitForAudioSetup(kAudioSettleTime);
  // Reverse order; the controllers go before the indicator they show and the platform.
  popoverModel_.reset();
  launchAtLogin_.reset();
  controllers_.reset();
  indicator_.reset();
  simulatedHUDPanel_.reset();
  hudPanel_.reset();
  overlaySurface_.reset();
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
  platform_ = nullptr;
  linuxPlatform_.reset();  // Writes unsaved settings.
  simPlatform_.reset();
}

}  // namespace quorrel
