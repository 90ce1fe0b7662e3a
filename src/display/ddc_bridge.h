#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    // The monitor answered earlier in this session but not now: it stays on its backlight, and
    // the bridge keeps trying to reach it.
    answeredBefore,
    // No channel, or a monitor that never answered: software dimming, said nowhere.
    silent,
    // A channel exists that the system or the user's rights keep closed.
    driverMissing,
    permissionDenied,
  };

  std::uint32_t displayID = 0;
  Result result = Result::silent;
  // For a monitor that answered now or before: the level it shows, or the one it is being
  // brought to.
  platform::DdcLevel level;
  // The monitor has not answered for DDCBridge::kNotAnsweringAfter or longer.
  bool notAnswering = false;
  bool operator==(const DdcProbe&) const = default;
};

// The monitors' own backlight over DDC/CI. Per display it holds the channel the platform opened
// and a write scheduler, and everything it does runs on its serial queue: the probe with its
// time-out, the writes, and a poll every few seconds that picks up a level set with a monitor's
// buttons. A monitor that once answered is never given up for the session: while it refuses
// (its menu is open, it switches input, it wakes up, its cable is out) it is tried again with
// back-off, the level last asked for is sent once it answers, and only after several seconds is
// it reported as not answering. After wake, the level held is re-applied for a while. It also
// reads the panel identities from the display registry.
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
  // The waits before each new try to reach a monitor that failed a transaction; the last repeats.
  static constexpr std::array<Duration, 4> kRetryDelays{std::chrono::milliseconds(100), std::chrono::milliseconds(500),
                                                        std::chrono::seconds(2), std::chrono::seconds(5)};
  // A monitor failing this long is reported as not answering.
  static constexpr Duration kNotAnsweringAfter = std::chrono::seconds(5);
  // For this long after wake, a monitor found at another level than the one held is brought back
  // to it: monitors coming out of standby may show their own default.
  static constexpr Duration kWakeReapplyWindow = std::chrono::seconds(30);

  // Told on the DDC queue.
  struct Events {
    // The monitor of a DDC/CI display shows another level than the one last known, set by
    // someone else (its own buttons); it is now the level held.
    std::function<void(std::uint32_t displayID, platform::DdcLevel level)> levelChanged;
    // The monitor has not answered for kNotAnsweringAfter (false, with how its last transaction
    // ended), or answers again (true, with ok).
    std::function<void(std::uint32_t displayID, bool answering, platform::DdcStatus status)> answeringChanged;
  };
  using ProbeDone = std::function<void(std::vector<DdcProbe>)>;

  static std::shared_ptr<DDCBridge> create(Dispatcher& dispatcher, platform::Displays& displays,
                                           Events events = {});
  ~DDCBridge();
  DDCBridge(const DDCBridge&) = delete;
  DDCBridge& operator=(const DDCBridge&) = delete;

std::vector<DisplayIORegistryMetadata> readRegistryMetadata() const;

  // Probes the displays' channels on the DDC queue, opening those not yet open and reading the
  // level of each again, and closes the channels of displays no longer listed. Reports one entry
  // per display, in the order given, on the DDC queue once every monitor answered or the time-out
  // passed. Any thread.
  void probe(std::vector<std::uint32_t> displayIDs, ProbeDone done);
  // Brings the display's monitor to `value` (of the maximum it reported); latest value wins. A
  // display whose monitor never answered ignores it. Any thread.
  void write(std::uint32_t displayID, std::uint16_t value);
  // The system woke: for kWakeReapplyWindow from now, a monitor found at another level than the
  // one held is brought back to it. Any thread.
  void wake();

  std::shared_ptr<Queue> ddcQueue;

 private:
  struct Entry {
    // Null while the monitor's bus is gone.
    std::shared_ptr<platform::DdcChannel> channel;
    // Made at the monitor's first answer, and again for a channel opened anew.
    std::shared_ptr<DdcWriteScheduler> scheduler;
    platform::DdcChannel* schedulerChannel = nullptr;
    // A level asked for before the monitor first answered.
    std::optional<std::uint16_t> pendingLevel;
    // The dispatcher's clock at the last level asked for.
    double lastRequestAt = -1e9;
    // Counts the levels asked for, so that a read begun before one does not override it.
    std::uint64_t requests = 0;
    // Until this clock time a reading keeps the level held (after wake).
    double reapplyUntil = -1e9;
    // Set while the monitor fails its transactions, with the tries made since.
    std::optional<double> failingSince;
    std::size_t retries = 0;
    platform::DdcStatus lastFailure = platform::DdcStatus::ok;
    bool reportedNotAnswering = false;
    WorkItem retryTimer;
    WorkItem noticeTimer;
  };
  struct ProbeRun;
  // What taking a reading did.
  struct Answer {
    // The level the monitor shows or is being brought to.
    platform::DdcLevel level;
    // It differs from the level held before.
    bool changed = false;
  };

  DDCBridge(Dispatcher& dispatcher, platform::Displays& displays, Events events);
  void runProbe(const std::vector<std::uint32_t>& displayIDs, ProbeDone done);
  void probeAnswered(const std::shared_ptr<ProbeRun>& run, std::size_t index, platform::DdcStatus status,
                     platform::DdcLevel level, std::uint64_t requests);
  void finishProbe(const std::shared_ptr<ProbeRun>& run);
  // Opens the display's channel when it has none; false when it cannot be opened.
  bool ensureChannel(std::uint32_t displayID, Entry& entry, DdcProbe* result = nullptr);
  // Reads the monitor; `done` runs on the DDC queue with the entry still there.
  void readLevel(std::uint32_t displayID, Entry& entry,
                 std::function<void(Entry&, platform::DdcStatus, platform::DdcLevel, std::uint64_t requests)> done);
  // Takes a reading begun when `requests` levels had been asked for.
  Answer answered(std::uint32_t displayID, Entry& entry, platform::DdcLevel level, std::uint64_t requests);
  // A transaction failed: the monitor is tried again with back-off and reported after a while.
  void linkFailed(std::uint32_t displayID, Entry& entry, platform::DdcStatus status);
  void retry(std::uint32_t displayID);
  // Reads the monitor of a display it answered for before; a new level of its own is reported.
  void readAgain(std::uint32_t displayID, Entry& entry);
  bool hasAnswered(std::uint32_t displayID) const { return known_.count(displayID) != 0; }
  platform::DdcLevel heldLevel(std::uint32_t displayID, const Entry& entry) const;
  void drop(std::uint32_t displayID);
  void schedulePoll();
  void poll();

  Dispatcher& dispatcher_;
  platform::Displays& displays_;
  const Events events_;
  // On the DDC queue only.
  std::map<std::uint32_t, Entry> entries_;
  // The last level of every monitor that answered in this session, also of those unplugged.
  std::map<std::uint32_t, platform::DdcLevel> known_;
  WorkItem pollTimer_;
};

}  // namespace quorrel
