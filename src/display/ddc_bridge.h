#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/dispatch.h"
#include "display/ddc_write_scheduler.h"
#include "display/managed_display.h"
#include "platform/displays.h"

namespace quorrel {

// What probing one display's DDC/CI channel found.
struct DdcProbe {
  enum class Result : std::uint8_t {
    // The monitor answered with its backlight level.
    answered,
    // No channel, or a monitor that did not answer in time: software dimming, said nowhere.
    silent,
    // A channel exists that the system or the user's rights keep closed.
    driverMissing,
    permissionDenied,
    // The monitor failed earlier in this session and stays software dimmed.
    fellBack,
  };

  std::uint32_t displayID = 0;
  Result result = Result::silent;
  // The level the monitor reported, when it answered.
  platform::DdcLevel level;
  bool operator==(const DdcProbe&) const = default;
};

// The monitors' own backlight over DDC/CI. Per display it holds the channel the platform opened
// and a write scheduler, and everything it does runs on its serial queue: the probe with its
// time-out, the writes, and a poll every few seconds that picks up a level set with a monitor's
// buttons. A display whose monitor fails a write for good is reported once and left to software
// dimming for the rest of the session. It also reads the panel identities from the display
// registry.
class DDCBridge : public std::enable_shared_from_this<DDCBridge> {
 public:
  static constexpr const char* kQueueLabel = "com.tovarek.quorrel.ddc";
  // The registry class of the panel services.
  static constexpr const char* kPanelServiceClass = "AppleCLCD2";
  // A monitor that has not reported its level this long after the probe began counts as not
  // answering.
  static constexpr Duration kProbeTimeout = std::chrono::milliseconds(500);
  // How often the DDC/CI displays' levels are read again, and how long after the last level asked
  // for a display counts as idle for that read.
  static constexpr Duration kPollInterval = std::chrono::seconds(3);

  // Told on the DDC queue.
  struct Events {
    // The monitor of a DDC/CI display shows another level than the one last known.
    std::function<void(std::uint32_t displayID, platform::DdcLevel level)> levelChanged;
    // A write to the display failed for good; the display stays software dimmed from now on.
    std::function<void(std::uint32_t displayID, platform::DdcStatus status)> failed;
  };
  using ProbeDone = std::function<void(std::vector<DdcProbe>)>;

  static std::shared_ptr<DDCBridge> create(Dispatcher& dispatcher, platform::Displays& displays,
                                           Events events = {});
  ~DDCBridge();
  DDCBridge(const DDCBridge&) = delete;
  DDCBridge& operator=(const DDCBridge&) = delete;

  // The identities of the non-Apple panels in registry order; empty when the registry request
  // fails. Entries without the nested attribute tables are skipped. Any thread.
  std::vector<DisplayIORegistryMetadata> readRegistryMetadata() const;

  // Probes the displays' channels on the DDC queue, opening those not yet open and reading the
  // level of each again, and closes the channels of displays no longer listed. Reports one entry
  // per display, in the order given, on the DDC queue once every monitor answered or the time-out
  // passed. Any thread.
  void probe(std::vector<std::uint32_t> displayIDs, ProbeDone done);
  // Brings the display's monitor to `value` (of the maximum it reported); latest value wins. A
  // display without an answering monitor ignores it. Any thread.
  void write(std::uint32_t displayID, std::uint16_t value);

  std::shared_ptr<Queue> ddcQueue;

 private:
  struct Entry {
    std::shared_ptr<platform::DdcChannel> channel;
    std::shared_ptr<DdcWriteScheduler> scheduler;
    // The dispatcher's clock at the last level asked for.
    double lastRequestAt = -1e9;
    // Counts the levels asked for, so that a read begun before one does not override it.
    std::uint64_t requests = 0;
  };
  struct ProbeRun;

  DDCBridge(Dispatcher& dispatcher, platform::Displays& displays, Events events);
  void runProbe(const std::vector<std::uint32_t>& displayIDs, ProbeDone done);
  void probeAnswered(const std::shared_ptr<ProbeRun>& run, std::size_t index, platform::DdcStatus status,
                     platform::DdcLevel level);
  void finishProbe(const std::shared_ptr<ProbeRun>& run);
  void answeredLevel(std::uint32_t displayID, Entry& entry, platform::DdcLevel level);
  void failed(std::uint32_t displayID, platform::DdcStatus status);
  void drop(std::uint32_t displayID);
  void schedulePoll();
  void poll();

  Dispatcher& dispatcher_;
  platform::Displays& displays_;
  const Events events_;
  // On the DDC queue only.
  std::map<std::uint32_t, Entry> entries_;
  std::set<std::uint32_t> fellBack_;
  WorkItem pollTimer_;
};

}  // namespace quorrel
