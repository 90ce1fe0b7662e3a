#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "base/dispatch.h"
#include "base/repeating_work.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/display/display_outputs.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/gamma_state_file.h"
#include "platform/linux/display/mutter_display_config.h"
#include "platform/linux/display/session_bus.h"
#include "platform/linux/main_queue_handlers.h"

namespace quorrel::linux_backend {

// The outputs of a GNOME session through mutter's display configuration service (identifier:
// the output's window-system id), their EDIDs from the DRM connector of the same name, and their
// gamma ramps through the service's CRTC gamma calls. Made only where the service says its CRTCs
// take ramps (NightLightSupported), since reading a ramp elsewhere has crashed mutter.
//
// A ramp set this way stays after the program is gone, so the ramps are owned as on X11: the
// ramp an output showed before the first write is kept in a state file (the next start puts it
// back after a crash), the dimming goes on top of it, and full brightness and the quit put it
// back. GNOME's night light rewrites the whole ramp when its colour temperature changes; a ramp
// that replaces the program's is the output's own from then on, and the dimming goes on top of
// it. A check on a queue of its own compares the ramps every interval while one of the program's
// is shown, and at once when the colour service reports a change. MonitorsChanged (a new serial)
// makes what was read stale and is a reconfiguration.
class MutterDisplayOutputs : public DisplayOutputs {
 public:
  MutterDisplayOutputs(Dispatcher& dispatcher, const DesktopOptions& options,
                       std::shared_ptr<MutterDisplayConfig> config);
  ~MutterDisplayOutputs() override;

  // DisplayOutputs. Available while the service answers.
  bool isAvailable() const override;
  std::vector<DisplayOutput> onlineOutputs() const override;
  std::optional<DisplayOutput> findOutput(platform::DisplayID display) const override;
  platform::DisplayStatus setTransferTable(platform::DisplayID display, std::span<const float> red,
                                           std::span<const float> green,
                                           std::span<const float> blue) override;
  void restoreColorSettings() override;
  bool showsForeignColors(platform::DisplayID display) override;
  void handleWake() override;
  Subscription addReconfigurationHandler(platform::Displays::ReconfigurationHandler handler) override;
  Subscription addTableReplacedHandler(platform::Displays::TableReplacedHandler handler) override;

 private:
  // An online output as read from the service: its description and its CRTC's id.
  struct Online {
    DisplayOutput output;
    std::uint32_t crtc = 0;
  };
  // Reads the configuration again when MonitorsChanged or a wake made it stale. Holds `mutex_`.
  void refreshIfStale() const;
  const Online* find(platform::DisplayID display) const;
  // The service's configuration changed: read it again and report what came, went or changed.
  void handleMonitorsChanged();
  // Holds `mutex_`: the ramp the output shows; nullopt when it cannot be read.
  std::optional<GammaRamp> shownRamp(platform::DisplayID display);
  // Holds `mutex_`: writes the ramp; 0 on success.
  int writeRamp(platform::DisplayID display, const GammaRamp& ramp);
  // Holds `mutex_`: calls `call(serial, crtc)` for the output's CRTC, and once more after
  // reading the configuration again when it fails: the serial it used may have gone stale (the
  // MonitorsChanged of a new configuration can still be on its way).
  template <class Call>
  auto withCurrentSerial(platform::DisplayID display, Call call) -> decltype(call(0u, 0u));
  // As in RandrDisplayOutputs.
  void adoptAtStart(const Online& online);
  platform::DisplayStatus release(platform::DisplayID display, const std::string& name);
  bool checkTables();

  std::shared_ptr<MutterDisplayConfig> config_;
  const std::string sysRoot_;
  mutable std::mutex mutex_;
  // What was read of the service; nullopt while stale.
  mutable std::optional<std::vector<Online>> online_;
  mutable std::uint32_t serial_ = 0;
  std::map<platform::DisplayID, GammaRamp> originalRamps_;
  GammaStateFile state_;
  std::map<platform::DisplayID, GammaRamp> writtenRamps_;
  MainQueueHandlers<platform::DisplayID, std::uint32_t> reconfigurationHandlers_;
  MainQueueHandlers<platform::DisplayID> tableReplacedHandlers_;

  // Threads and queued work last: they use everything above and are stopped first.
  RepeatingWork tableCheck_;
  std::unique_ptr<SessionBusSignalWatch> watch_;
};

// The state file of the GNOME session: one of its own beside the X display's.
std::string mutterStateFilePath(const DesktopOptions& options);

}  // namespace quorrel::linux_backend
