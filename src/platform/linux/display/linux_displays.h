#pragma once

#include <memory>

#include "base/dispatch.h"
#include "platform/displays.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/display/ddc_reply_waits.h"
#include "platform/linux/display/display_path_choice.h"
#include "platform/linux/display/display_outputs.h"
#include "platform/linux/display/logind_sleep_watch.h"
#include "platform/linux/display/plasma_screen_brightness.h"
#include "platform/linux/display/sysfs_backlight.h"
#include "platform/linux/main_queue_handlers.h"

namespace quorrel::linux_backend {

// The displays of the session: the outputs and their gamma tables from the window system (X
// RandR, or a Wayland compositor when the session is a Wayland one), and, shared by both, their
// EDID identity as registry services, the built-in backlight through sysfs, external monitors'
// backlight over DDC/CI through i2c-dev, and logind's wake. The queries may be called from any
// thread.
class LinuxDisplays : public platform::Displays {
 public:
  LinuxDisplays(Dispatcher& dispatcher, const DesktopOptions& options);
  ~LinuxDisplays() override;

  // True when the window system was reached and its outputs can be listed.
  bool isAvailable() const { return outputs_->isAvailable(); }
  // Whether the Wayland compositor's outputs are the displays (else the X server's are).
  bool fromCompositor() const { return paths_.screensFollowCompositor; }
  // How the gamma tables are reached, and the line the controls show about it, if any.
  SoftwareDimming softwareDimming() const { return paths_.dimming; }
  std::optional<platform::SessionNotice> softwareDimmingNotice() const { return paths_.notice; }

  // The display that shows the X server's output of this name and root-window rectangle: the one
  // of the same connector name, else the one at the same place (XWayland puts its outputs where
  // the compositor's logical space has them), with the name the display goes by; nullopt when
  // none does. For numbering and naming XWayland's screens like the displays. Any thread.
  std::optional<ShownDisplay> displayShowing(const std::string& name, const Rect& rootBounds) const;

  // platform::Displays
  std::vector<platform::DisplayID> onlineDisplays() const override;
  bool isBuiltIn(platform::DisplayID display) const override;
  std::uint32_t pixelsWide(platform::DisplayID display) const override;
  std::uint32_t pixelsHigh(platform::DisplayID display) const override;
  std::uint32_t vendorNumber(platform::DisplayID display) const override;
  std::uint32_t modelNumber(platform::DisplayID display) const override;
  Rect bounds(platform::DisplayID display) const override;
  std::optional<std::vector<platform::RegistryService>> registryServices(
      const std::string& className) const override;
  std::shared_ptr<platform::BacklightLibrary> openBacklightLibrary(const std::string& path) override;
  // The output's monitor over its connector's I2C bus: the DRM connector showing the output's
  // EDID, and that bus's i2c-dev node. Where KDE Plasma's brightness service dims the displays,
  // its display for the output instead (Plasma drives the monitors' DDC/CI itself).
  platform::DdcOpening openDdcChannel(platform::DisplayID display, Queue& ddcQueue) override;
  platform::DisplayStatus setTransferTable(platform::DisplayID display, std::span<const float> red,
                                           std::span<const float> green,
                                           std::span<const float> blue) override;
  void restoreColorSettings() override;
  bool showsForeignColors(platform::DisplayID display) override;
  Subscription addReconfigurationHandler(ReconfigurationHandler handler) override;
  Subscription addWakeHandler(WakeHandler handler) override;
  Subscription addTableReplacedHandler(TableReplacedHandler handler) override;

 private:
  Dispatcher& dispatcher_;
  const DdcSystemRoots ddcRoots_;
  // Used on the DDC queue only.
  std::shared_ptr<DdcReplyWaits> replyWaits_;
  std::shared_ptr<const SysfsBacklight> backlight_;
  MainQueueHandlers<> wakeHandlers_;
  // The paths chosen at start.
  DisplayPaths paths_;
  std::unique_ptr<DisplayOutputs> outputs_;
  // KDE Plasma's brightness service, where it dims the displays; null elsewhere.
  std::shared_ptr<PlasmaScreenBrightness> plasma_;
  // Last: it calls into the outputs.
  std::unique_ptr<LogindSleepWatch> sleepWatch_;
};

}  // namespace quorrel::linux_backend
