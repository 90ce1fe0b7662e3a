#pragma once

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/bridge_render.h"
#include "platform/linux/audio/pipewire_stream_router.h"

namespace quorrel::linux_backend {

class PipewireBridgeFilter;
class PipewireLinks;
class PipewireRegistry;
class PipewireTap;

// An output of a PipeWire graph (an Audio/Sink node).
struct PipewireOutput {
  std::uint32_t id = 0;
  std::string name;
  std::string description;
  // A device's sink (ALSA, Bluetooth: the node belongs to a device) has a volume of its own,
  // which the device applies; a virtual sink's volume is only the graph's software gain, which
  // the bridge stands in for.
  bool hasOwnVolume = false;
  bool operator==(const PipewireOutput&) const = default;
};

// A sink's volume on the scale mixers show (the cube root of the linear gain; 1 is 100 %,
// averaged over the channels) and its mute.
struct PipewireVolume {
  double level = 0;
  bool muted = false;
};

// What a bridge asks for: its tap, the output it plays to, the render between them.
struct PipewireBridgeRequest {
  std::string tapName;
  std::string tapDescription;
  std::string target;
  bool keepCallsDirect = true;
  BridgeRender render = nullptr;
  void* renderContext = nullptr;
};

// What the running bridge has done.
struct PipewireBridgeStats {
  std::uint32_t rate = 0;
  bool idle = false;
  std::uint64_t idlePeriods = 0;
};

// The audio of a PipeWire session through PipeWire's own protocol, with or without its pulse
// service: the outputs from the registry, the default output through the session manager's
// "default" metadata, a sink's own volume through its node's Props, and the bridge. A bridge is a
// tap (a sink node of this client's connection: it goes when the connection goes), a filter node
// of ours linked from the tap's monitor ports to the target in the graph, and other clients'
// streams moved onto the tap while it runs. The filter renders on PipeWire's data thread, in real
// time as PipeWire grants it. Its own client on a thread loop of its own; it reconnects when the
// server goes and comes back. The methods may be called from any one other thread.
class PipewireConnection {
 public:
  // Called on the carrier's thread: post the work elsewhere, never call back into the carrier.
  struct Events {
    std::function<void()> outputsChanged;
    std::function<void()> defaultOutputChanged;
    std::function<void(bool connected)> connectionChanged;
  };

  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kChannels = 2;

  // `remote` is a PipeWire socket (empty: PipeWire's default for this session).
  PipewireConnection(std::string remote, Events events);
  ~PipewireConnection();
  PipewireConnection(const PipewireConnection&) = delete;
  PipewireConnection& operator=(const PipewireConnection&) = delete;

  bool isConnected() const;
  // Once per connection: removes the taps of ours whose process is gone (an older run's tap made
  // through the pulse service outlives its owner); their streams follow the default output.
  void removeLeftoverTaps();
  bool waitForConnection(double seconds);

  std::vector<PipewireOutput> outputs() const;
  // Empty when the session manager has chosen none.
  std::string defaultOutput() const;
  // True once the session manager has made it the default; false when refused or not reached.
  bool setDefaultOutput(const std::string& name);
  std::optional<PipewireVolume> volume(const std::string& output) const;
  // Scales the channels so that their average is `volume.level` (the balance stays) and sets the
  // mute; true once the node reports both.
  bool setVolume(const std::string& output, const PipewireVolume& volume);

  // Makes the tap, links it through the filter to the target and moves the streams; false (and
  // nothing left) when a part could not be made. One bridge at a time.
  bool startBridge(const PipewireBridgeRequest& request);
  // Puts the streams back to where they were headed and removes the filter, links and tap.
  void stopBridge();
  // Changes whether the running bridge keeps calls direct; false when none runs.
  bool setCallsDirect(bool keepCallsDirect);
  // Connected, and the filter linked unless idle.
  bool isBridgeRunning() const;
  PipewireBridgeStats bridgeStats() const;
  // The scheduling class PipeWire's data thread ran the render in (SCHED_FIFO or SCHED_RR when
  // real time was granted); nullopt before the first cycle of the first bridge.
  std::optional<int> renderThreadPolicy() const;

 private:
  class LoopLock;

  static void onCoreDone(void* data, std::uint32_t id, int seq);
  static void onCoreError(void* data, std::uint32_t id, int seq, int res, const char* message);
  static void onReconnectTimer(void* data, std::uint64_t expirations);
  static void onIdleTimer(void* data, std::uint64_t expirations);
  static void onHeartbeat(void* data, std::uint64_t expirations);
  // On the loop (or with it locked).
  bool connect();
  void disconnect();
  void graphChanged();
  // The filter is linked and renders the tap to the target.
  bool filterCarries() const;
  bool buildFilter();
  void tearDownFilter();
  void tearDownBridge();
  void enterIdle();
  void setTimer(spa_source* timer, std::uint64_t delayNs, std::uint64_t intervalNs);
  // With the loop locked, off its thread: waits until `done` or the time is up.
  template <class Done>
  bool waitFor(Done done, std::int64_t timeoutNs);

  std::string remote_;
  Events events_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  int syncSeq_ = 0;
  bool announced_ = false;
  bool leftoversSwept_ = false;
  bool connected_ = false;
  // The server closed the connection; the reconnect timer makes a new one.
  bool connectionLost_ = false;
  spa_source* reconnectTimer_ = nullptr;
  std::unique_ptr<PipewireRegistry> registry_;
  std::unique_ptr<PipewireStreamRouter> router_;
  // What the last pass saw, to tell listeners of changes only.
  std::vector<PipewireOutput> lastOutputs_;
  std::string lastDefault_;

  std::optional<PipewireBridgeRequest> bridge_;
  // The filter has carried the tap since this bridge started; streams stay on the tap from then on.
  bool tapCarried_ = false;
  std::uint32_t ownClient_ = 0;
  std::unique_ptr<PipewireTap> tap_;
  std::unique_ptr<PipewireBridgeFilter> filter_;
  std::unique_ptr<PipewireLinks> links_;
  bool bridgeBroken_ = false;
  spa_source* idleTimer_ = nullptr;
  bool idlePending_ = false;
  spa_source* heartbeatTimer_ = nullptr;
  PipewireBridgeStats stats_;
  // The data thread's class as last read; it stays the same for the connection's life.
  mutable std::optional<int> renderThreadPolicy_;
};

}  // namespace quorrel::linux_backend
