#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::platform {

// A carrier's status: 0 is success, anything else a failure code passed through unchanged. A
// request that was refused or not applied is never answered with success.
using CarrierStatus = std::int32_t;
inline constexpr CarrierStatus kCarrierSuccess = 0;

// How an output is connected. The program derives from it whether the output belongs to an
// external display (DisplayPort, HDMI, Thunderbolt) or is a virtual helper (a loop-back device).
enum class OutputConnection { unknown, builtIn, usb, displayPort, hdmi, thunderbolt, virtualDevice };

// One output as a carrier lists it.
struct AudioOutput {
  // Stable across runs and reconnections; names the output in every request.
  std::string uid;
  // The display name; nullopt when the system gives none.
  std::optional<std::string> name;
  OutputConnection connection = OutputConnection::unknown;
  // The system itself can change this output's volume.
  bool hasOwnVolume = false;
  bool operator==(const AudioOutput&) const = default;
};

// The outputs in the system's order (the program's own bridge objects left out) and the default
// output's uid, when the default is one of them.
struct AudioOutputList {
  std::vector<AudioOutput> outputs;
  std::optional<std::string> defaultUID;
  bool operator==(const AudioOutputList&) const = default;
};

// The volume an output has of its own: its volume scalar (0...1) and its mute, as the desktop's
// own volume keys set them.
struct OwnVolume {
  double level = 0;
  bool muted = false;
  bool operator==(const OwnVolume&) const = default;
};

// The output a bridge plays to.
struct BridgeTarget {
  std::string uid;
  // For the log.
  std::string name;
};

// How a bridge is built.
struct BridgeOptions {
  // The program's bundle identifier; a carrier passes it on where the system takes one.
  std::string bundleIdentifier;
  // Calls (a program that records while it plays, or plays as a telephone) stay off the bridge
  // and play at the output directly. A carrier that cannot tell ignores it.
  bool keepsCallsDirect = true;
};

// The bridge's render routine: the carrier calls it on its real-time thread for every block it
// carries. Implementations are noexcept, allocate nothing and take no blocking lock.
class BridgeRender {
 public:
  virtual ~BridgeRender() = default;
  // Renders `frames` interleaved frames of `channels` float samples from `input` into `output`.
  // `input` is null for an idle heartbeat (nothing plays to the system's output); the routine
  // then writes silence. Real-time thread.
  virtual void renderFrames(const float* input, float* output, std::size_t frames,
                            std::uint32_t channels) noexcept = 0;
};

// The outcome of starting a bridge; `message` is the payload of `failed`, the text the user sees
// ("Start error (…)").
struct BridgeStart {
  enum class Kind { started, needsPermission, failed };

  Kind kind = Kind::failed;
  std::string message;

  static BridgeStart started() { return {Kind::started, {}}; }
  static BridgeStart needsPermission() { return {Kind::needsPermission, {}}; }
  static BridgeStart failed(std::string message) { return {Kind::failed, std::move(message)}; }
  bool operator==(const BridgeStart&) const = default;
};

// How the thread that runs the render came to run in real time, if it did.
enum class RealtimeGrant { none, scheduler, realtimeKit, soundServer };

// What the running bridge is doing, as far as the carrier can tell.
struct BridgeHealth {
  // A bridge was started and has not been stopped.
  bool running = false;
  // The sound server (or the system's audio service) is reached.
  bool serverReached = true;
  bool operator==(const BridgeHealth&) const = default;
};

// What the running bridge has done since it started; all zero when none runs or the carrier does
// not count it.
struct BridgeStatistics {
  // Times the bridge's playback ran dry.
  std::uint64_t underruns = 0;
  // Times the system dropped audio the bridge did not read in time.
  std::uint64_t overflows = 0;
  // Times queued audio was dropped to keep the delay short (flushed, skipped or trimmed).
  std::uint64_t drops = 0;
  // Times the bridge went idle because nothing played.
  std::uint64_t idlePeriods = 0;
  bool idle = false;
  // The playback's sample rate now set (it follows the target's clock), 0 when unknown.
  std::uint32_t rate = 0;
  // The audio queued between system output and target, mean and goal, in seconds.
  double meanFillSeconds = 0;
  double targetFillSeconds = 0;
  RealtimeGrant realtime = RealtimeGrant::none;
};

// The words a carrier's log lines use.
struct CarrierNames {
  // The carrier itself ("PulseAudio", "PipeWire", "Core Audio").
  std::string carrier;
  // The render callback the bridge runs ("IOProc" on a Mac).
  std::string renderCallback;
};

// Where a carrier writes its diagnostic log lines. Called on the thread that made the call being
// logged (main or set-up queue), never on the real-time thread.
using CarrierLog = std::function<void(const std::string& line)>;

// Called when the default output or the list of outputs changed. Runs on the main queue.
using OutputsChanged = std::function<void()>;

// Carries the system's output to a target output through the program's render routine, and
// lists, selects and watches the outputs. One bridge at a time. Unless a method says otherwise it
// may be called from the main queue or the program's audio set-up queue (never both at once for
// the bridge methods), and never blocks for long. Results are statuses: what was not applied is
// never reported as applied.
class AudioCarrier {
 public:
  virtual ~AudioCarrier() = default;

  // The words of this carrier's log lines; any thread.
  virtual CarrierNames names() const = 0;
  // Sets where log lines go (none until set). Main queue, before the first other call.
  virtual void setLog(CarrierLog log) = 0;

  // --- Outputs ---

  // Every output and the default one. Failure: non-zero, `list` untouched.
  virtual CarrierStatus outputs(AudioOutputList& list) = 0;
  // Makes the output the system's default. Failure (unknown uid, refused): non-zero, nothing
  // changed. Main queue.
  virtual CarrierStatus setDefaultOutput(const std::string& uid) = 0;
  // The volume of an output that has one of its own. Failure (unknown output, no volume of its
  // own, no connection): non-zero, `volume` untouched. Main queue.
  virtual CarrierStatus ownVolume(const std::string& uid, OwnVolume& volume) = 0;
  // Sets it, the level clamped to 0...1. Failure: non-zero; the output may keep its volume.
  // Main queue.
  virtual CarrierStatus setOwnVolume(const std::string& uid, const OwnVolume& volume) = 0;
  // Registers handlers for changes of the default output and of the output list; they run on
  // the main queue and are never removed. Failure: non-zero, they will not be called. Main queue.
  virtual CarrierStatus watchOutputs(OutputsChanged defaultChanged, OutputsChanged listChanged) = 0;

  // --- The bridge (audio set-up queue) ---

  // Starts carrying every other program's output to `target` through `render`, which from then
  // on runs on the carrier's real-time thread. Precondition: no bridge runs (stopBridge first).
  // A failure leaves nothing behind: needsPermission when the system refused to let the program
  // record its output, failed with the user's text otherwise.
  virtual BridgeStart startBridge(const BridgeTarget& target, const BridgeOptions& options,
                                  std::shared_ptr<BridgeRender> render) = 0;
  // Stops the bridge; when it returns the render no longer runs and will not run again, and the
  // system's output plays where it did without the bridge. Safe to repeat; nothing when none runs.
  virtual void stopBridge() = 0;
  // Changes whether calls stay direct on the running bridge; remembered for the next start.
  // Failure: non-zero (the running bridge keeps its choice). Success when none runs.
  virtual CarrierStatus setCallsDirect(bool keepsCallsDirect) = 0;
  // Any thread.
  virtual BridgeHealth bridgeHealth() const = 0;
  // Any thread.
  virtual BridgeStatistics bridgeStatistics() const = 0;
};

}  // namespace quorrel::platform
