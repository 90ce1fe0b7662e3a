#pragma once

#include <map>
#include <mutex>
#include <set>

#include "base/dispatch.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/display/display_outputs.h"
#include "platform/linux/main_queue_handlers.h"
#include "platform/linux/wayland/wayland_output_client.h"

namespace quorrel::linux_backend {

// The outputs of a Wayland compositor (identifier: the output's registry name), their EDIDs
// from the DRM connector of the same name, and their gamma tables through the wlroots
// gamma-control protocol where the compositor offers it. Outputs appearing and going are
// reconfiguration events; a control the compositor ends under a table of ours is a replaced
// table, and a table write it refuses (another program holds the output's gamma) answers
// kDisplayStatusColoursHeldElsewhere. The compositor puts an output's own table back when the program's control or its
// connection ends, so a quit or a crash leaves no dimmed output behind and no state file is
// kept on this path.
class WaylandDisplayOutputs : public DisplayOutputs {
 public:
  WaylandDisplayOutputs(Dispatcher& dispatcher, const DesktopOptions& options);

  // Whether the compositor offers the gamma-control protocol.
  bool offersGammaControl() const;

  // DisplayOutputs. Available while the connection to the compositor holds.
  bool isAvailable() const override { return client_.isConnected(); }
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
  // The connector's EDID, read once per output until it changes. Any thread.
  std::vector<std::uint8_t> edidOf(const WaylandOutput& output) const;
  void forgetEdid(std::uint32_t output);
  std::vector<DisplayOutput> describe(const std::vector<WaylandOutput>& outputs) const;

  const std::string sysRoot_;
  const std::function<void(const std::string&)> report_;
  MainQueueHandlers<platform::DisplayID, std::uint32_t> reconfigurationHandlers_;
  MainQueueHandlers<platform::DisplayID> tableReplacedHandlers_;
  mutable std::mutex edidMutex_;
  mutable std::map<std::uint32_t, std::vector<std::uint8_t>> edids_;
  // The outputs showing a table of the program's. Main thread.
  std::set<platform::DisplayID> dimmed_;
  // The outputs whose table size was refused and reported. Main thread.
  std::set<platform::DisplayID> refusedSizes_;
  // Last: its thread calls into everything above.
  WaylandOutputClient client_;
};

}  // namespace quorrel::linux_backend
