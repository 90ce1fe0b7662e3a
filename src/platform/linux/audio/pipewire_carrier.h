#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/audio/pipewire_bridge_filter.h"
#include "platform/linux/audio/pipewire_graph.h"
#include "platform/linux/audio/pipewire_links.h"
#include "platform/linux/audio/pulse_monitor_playback.h"
#include "platform/linux/audio/realtime_thread.h"

namespace quorrel::linux_backend {

// Carries a tap's sound to the target sink inside PipeWire's graph: a filter node of ours,
// linked from the tap's monitor ports to the target's playback ports, renders each cycle in
// place, with no second clock and no fill between them. While the bridge idles the filter and
// its links are gone, so that nothing of ours is scheduled; the next sound builds them again
// before it reaches the tap. Its own client of PipeWire on a thread of its own; the methods may
// be called from any one other thread.
class PipewireCarrier {
 public:
  PipewireCarrier(PulseRender render, void* renderContext);
  ~PipewireCarrier();
  PipewireCarrier(const PipewireCarrier&) = delete;
  PipewireCarrier& operator=(const PipewireCarrier&) = delete;

  // Connects to PipeWire at `remote` (empty: its default) and links the monitor of `tapSink` (a
  // tap of this process: its node carries the owner mark `ownerProperty`=`owner`) to `sink`
  // through the filter, waiting for it; false when the server or a node could not be reached.
  bool start(const std::string& remote, const std::string& tapSink, const std::string& sink,
             const std::string& ownerProperty, const std::string& owner);
  // Connected, and linked unless idle.
  bool isRunning() const;
  // Tears the filter down once nothing has played into the tap for two seconds, and builds it
  // again, waiting for its links, as soon as something does.
  void setIdle(bool idle);
  MonitorPlaybackStats stats() const;
  // How PipeWire's data thread, which renders, was made to run in real time.
  RealtimeGrant realtimeGrant() const;

 private:
  class LoopLock;

  static int onDataThread(spa_loop* loop, bool async, std::uint32_t seq, const void* data, std::size_t size,
                          void* userdata);
  static void onCoreError(void* data, std::uint32_t id, int seq, int res, const char* message);
  static void onIdleTimer(void* data, std::uint64_t expirations);
  static void onHeartbeat(void* data, std::uint64_t expirations);
  // With the loop locked, off its thread: builds the filter and its links and waits for them.
  bool build();
  void tearDown();
  void enterIdle();
  void setTimer(spa_source* timer, std::uint64_t delayNs, std::uint64_t intervalNs);
  // With the loop locked, off its thread: waits until `done` or the time is up.
  template <class Done>
  bool waitFor(Done done);
  void changed();

  PulseRender render_;
  void* renderContext_;
  std::string tapSink_;
  std::string sink_;
  std::string ownerProperty_;
  std::string owner_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  bool broken_ = false;
  std::unique_ptr<PipewireGraph> graph_;
  std::unique_ptr<PipewireBridgeFilter> filter_;
  std::unique_ptr<PipewireLinks> links_;
  spa_source* idleTimer_ = nullptr;
  // The idle timer runs: nothing has played since it was set.
  bool idlePending_ = false;
  spa_source* heartbeatTimer_ = nullptr;
  MonitorPlaybackStats stats_;
  bool dataThreadSetUp_ = false;
  RealtimeGrant realtime_ = RealtimeGrant::none;
};

}  // namespace quorrel::linux_backend
