#pragma once

#include <memory>
#include <ostream>

#include "app/qt_alerts.h"
#include "app/qt_application.h"
#include "base/thread_dispatch.h"
#include "composition/app_controllers.h"
#include "hud/hud_window_controller.h"
#include "platform/overlay_surface.h"
#include "interfaces/key_routing_snapshot.h"
#include "platform/platform.h"
#include "services/app_language.h"
#include "services/diagnostic_log.h"
#include "services/launch_at_login_manager.h"

class QQuickView;

namespace quorrel {

namespace ui {
class PopoverModel;
}
namespace sim {
class SimPlatform;
}
namespace linux_backend {
class LinuxPlatform;
}

// Builds and owns the program's long-lived objects in start-up order and tears them down in
// the reverse order. `main` makes one; the `shared` accessors of the controllers read it. The
// controllers themselves come into being when the delegate calls `controllers().create()` at
// launch.
class CompositionRoot {
 public:
  enum class Backend { desktop, simulated };
  // How long destruction waits for a bridge teardown still running at quit before it keeps the
  // platform alive for it instead.
  static constexpr Duration kAudioSettleTime = std::chrono::seconds(5);

  // `mainQueue` is the Qt event loop's queue; serial and background queues get real threads.
  CompositionRoot(Backend backend, Queue& mainQueue, std::ostream& out);
  ~CompositionRoot();
  CompositionRoot(const CompositionRoot&) = delete;
  CompositionRoot& operator=(const CompositionRoot&) = delete;

  // The backend's areas, with the alerts and the quit request of the Qt shell.
  platform::Platform& platform() { return *platform_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  AppLanguage& language() { return *language_; }
  LaunchAtLoginManager& launchAtLogin() { return *launchAtLogin_; }
  AtomicRoutingBox& routingBox() { return routingBox_; }
  AppControllers& controllers() { return *controllers_; }
  // Builds the popover's model over the controllers and loads its root view into `view`. Call it
  // once, after `controllers().create()`.
  void loadPopover(QQuickView& view);
  // The simulated machine, when running on it.
  sim::SimPlatform* simulatedMachine() { return simPlatform_.get(); }
  // The real desktop, when running on it.
  linux_backend::LinuxPlatform* desktop() { return linuxPlatform_.get(); }
  // For an end without destruction, after the quit sequence: waits (at most kAudioSettleTime)
  // for a bridge teardown still running, and writes the settings.
  void settleBeforeEnd();

 private:
  // Makes the indicator's panel on the surface the session offers and answers it.
  HUDPanel& makeIndicatorPanel();

  ThreadDispatcher dispatcher_;
  // The shell's alerts and quit request, which the backend hands out in its platform record.
  QtAlerts alerts_;
  QtApplication application_;
  std::unique_ptr<sim::SimPlatform> simPlatform_;
  std::unique_ptr<linux_backend::LinuxPlatform> linuxPlatform_;
  // The chosen backend's record.
  platform::Platform* platform_ = nullptr;
  std::shared_ptr<DiagnosticLog> log_;
  // The key interceptor's routing box; the display and audio controllers write into it, so it
  // exists before them.
  AtomicRoutingBox routingBox_;
  std::unique_ptr<AppLanguage> language_;
  // The level indicator's window and the controller that times it; the compositor's overlay
  // surface when the window is one.
  std::unique_ptr<platform::OverlaySurface> overlaySurface_;
  std::unique_ptr<HUDPanel> hudPanel_;
  // On the simulated machine, places the window where its simulated screen lies on this one.
  std::unique_ptr<HUDPanel> simulatedHUDPanel_;
  std::shared_ptr<HUDWindowController> indicator_;
  std::unique_ptr<AppControllers> controllers_;
  std::unique_ptr<LaunchAtLoginManager> launchAtLogin_;
  std::unique_ptr<ui::PopoverModel> popoverModel_;
};

}  // namespace quorrel
