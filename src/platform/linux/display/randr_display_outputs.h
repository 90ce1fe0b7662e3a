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
#include "platform/linux/main_queue_handlers.h"
#include "platform/linux/x11/desktop_layout.h"
#include "platform/linux/x11/randr_screen.h"
#include "platform/linux/x11/randr_watcher.h"
#include "platform/linux/x11/x_display.h"

namespace quorrel::linux_backend {

// The outputs of an X server: the online RandR outputs (identifier: the output's XID), their
// EDIDs, gamma ramps as transfer tables, RandR notify events as reconfiguration. The queries
// share one X connection under a lock and may be called from any thread. The outputs, their
// CRTCs, ramp sizes and EDIDs are read once and again only after a RandR event or a wake, so a
// table write is one request and one sync. While a ramp the program wrote is shown, a check on
// a queue of its own compares each such CRTC's ramp every interval to notice another program
// replacing it; each run asks for the ramps the next one compares, so a replacement shows
// within two intervals and the queue's thread wakes once per interval. The ramps the program
// changed are kept in a state file, so that the next start restores them after a crash.
class RandrDisplayOutputs : public DisplayOutputs {
 public:
  RandrDisplayOutputs(Dispatcher& dispatcher, const DesktopOptions& options);
  ~RandrDisplayOutputs() override;

  // DisplayOutputs. Available when the X server was reached and offers RandR 1.2 or later.
  bool isAvailable() const override { return screen_.isAvailable(); }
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
  // Reads the outputs again when a RandR event or a wake made what was read stale. The caller
  // holds `mutex_`, as for the accessor below.
  void refreshIfStale() const;
  const DesktopLayout& layout() const {
    refreshIfStale();
    return *layout_;
  }
  // Marks what was read of the server as stale. Any thread.
  void invalidate();
  // The cached entries per channel of the output's CRTC ramp; 0 when unknown. Holds `mutex_`.
  std::size_t rampSize(const RandrOutput& output) const;
  // At start (and for an output that was away then, when it is released): an output still
  // showing the ramp a previous run wrote last (it ended without restoring, or the output was
  // off at its quit) is dimmed by the program, with the original from the state file. Holds
  // `mutex_`.
  void adoptAtStart(const RandrOutput& output);
  // Keeps the ramp an output shows before the program first dims it. Holds `mutex_`.
  void rememberOriginalRamp(const RandrOutput& output);
  // Full brightness: the output gets its original back and the program stops owning its ramp;
  // nothing is written for an output the program does not dim, nor left by an earlier run.
  // Holds `mutex_`.
  platform::DisplayStatus release(const RandrOutput& output);
  // Compares each ramp the program set with the server's and reports the replaced ones; true
  // while a ramp the program wrote is left to watch. Each run asks for the ramps the next one
  // compares, so that their replies are there when it wakes and it waits for none.
  bool checkTables();
  // Forgets the ramps asked for ahead. Holds `mutex_`.
  void dropRampRequests();

  mutable std::mutex mutex_;
  XDisplay connection_;
  RandrScreen screen_;
  // What was read of the server: the online outputs in the server's order, their layout, and
  // the ramp size of each one's CRTC. Empty while stale.
  mutable std::vector<RandrOutput> online_;
  mutable std::optional<DesktopLayout> layout_;
  mutable std::map<std::uint32_t, std::size_t> rampSizes_;
  // Per output the program dims: the ramp it showed before the program's first write (until it
  // is released or restored), and the last ramp the program wrote (dropped once reported as
  // replaced, or at the restore). The state file keeps the same facts across a crash.
  std::map<platform::DisplayID, GammaRamp> originalRamps_;
  GammaStateFile state_;
  std::map<platform::DisplayID, GammaRamp> writtenRamps_;
  // The ramps the last check asked for, per output: the request and the CRTC it read. Dropped
  // when the program writes or restores a ramp or the outputs change, since a reply from before
  // tells nothing about what came after.
  struct RampRequest {
    std::uint32_t sequence = 0;
    std::uint32_t crtc = 0;
  };
  std::map<platform::DisplayID, RampRequest> rampRequests_;
  MainQueueHandlers<platform::DisplayID, std::uint32_t> reconfigurationHandlers_;
  MainQueueHandlers<platform::DisplayID> tableReplacedHandlers_;

  // Threads and queued work last: they use everything above and are stopped first.
  RepeatingWork tableCheck_;
  std::unique_ptr<RandrWatcher> watcher_;
};

}  // namespace quorrel::linux_backend
