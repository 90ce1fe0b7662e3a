#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/audio/adaptive_fill.h"
#include "platform/linux/audio/bridge_render.h"
#include "platform/linux/audio/fill_rate_controller.h"
#include "platform/linux/audio/fill_trim.h"

namespace quorrel::linux_backend {

// The audio callback of the monitor playback: `frames` interleaved frames of `channels` 32-bit
// float samples from the monitor in `input`, to be written to `output`. Runs on the client's
// I/O thread; must not block or allocate. While the playback is idle it is called about once a
// second with no input, no output and no frames, so that a watcher sees the thread alive.
using PulseRender = BridgeRender;

// What the monitor playback has done since it started.
struct MonitorPlaybackStats {
  // Times the playback ran dry (the server played silence for what was missing and kept its
  // pace: what comes late is dropped as far as its time has passed).
  std::uint64_t underruns = 0;
  // Times the server dropped monitor audio this client did not read in time.
  std::uint64_t recordOverflows = 0;
  // Times a backlog above the fill ceiling, or a queue that fell behind what the server played,
  // was flushed (and the start fill waited for again).
  std::uint64_t flushes = 0;
  // Times a fill that stayed above its target was trimmed back by skipping monitor audio.
  std::uint64_t trims = 0;
  // Times the playback went idle.
  std::uint64_t idlePeriods = 0;
  // The playback rate now set, and the fill it keeps (seconds of audio queued; where the rate
  // follows the target's clock, the queue and what the target holds of it).
  std::uint32_t rate = 0;
  double meanFillSeconds = 0;
  double targetFillSeconds = 0;
  bool idle = false;
};

// A record stream on a tap's monitor feeding a playback stream on the target sink through a
// render routine, with every block carried over: the playback keeps a small fill sized from the
// record fragment the server chose, keeps its pace through an underrun (without prebuffering, the
// server plays silence for what is missing and drops what arrives after its time), and follows
// the clock of a target that is not on the tap's by adjusting its sample rate. Lives on the client's threaded main loop: every
// method runs with the loop locked.
class PulseMonitorPlayback {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kChannels = 2;

  PulseMonitorPlayback(pa_threaded_mainloop* loop, pa_context* context, PulseRender render, void* renderContext);
  ~PulseMonitorPlayback();
  PulseMonitorPlayback(const PulseMonitorPlayback&) = delete;
  PulseMonitorPlayback& operator=(const PulseMonitorPlayback&) = delete;

  // How the playback is set up for its sink and server.
  struct Options {
    // The sink is a device: its clock is its own, and it takes back what it rendered ahead when a
    // stream joins. Any other sink whose driver is not the tap's runs on a clock of its own too
    // (a pipe's reader, a network peer), which the playback rate follows all the same.
    bool sinkIsDevice = false;
    // The server is PipeWire's pulse service, which runs the sink's cycle at the playback's
    // minimum request.
    bool requestSetsCycle = false;
  };

  // Connects both streams, the record one to the monitor of `tapSink`, waiting on the loop; false
  // when one could not be made.
  bool start(const std::string& tapSink, const std::string& sink, const Options& options, const pa_proplist* properties);
  bool isRunning() const;
  // Corks both streams once nothing has played into the tap for two seconds (the target sink
  // may then suspend), and uncorks them, monitor first, as soon as something does again.
  void setIdle(bool idle);
  MonitorPlaybackStats stats() const;

 private:
  static void onStreamState(pa_stream* stream, void* userdata);
  static void onRecordReadable(pa_stream* stream, std::size_t bytes, void* userdata);
  static void onUnderflow(pa_stream* stream, void* userdata);
  static void onRecordOverflow(pa_stream* stream, void* userdata);
  static void onMeasureTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* userdata);
  static void onTimingInfo(pa_stream* stream, int success, void* userdata);
  static void onIdleTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* userdata);
  static void onHeartbeat(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* userdata);

  bool awaitReady(pa_stream* stream);
  // The driver the server names for `sink`; empty when it lists none of that name.
  std::string driverOf(const std::string& sink);
  void restartTapClock();
  // Suspends and resumes the sink: it renders from now on at the latency its streams ask for.
  void restartClockOf(const std::string& sink);
  void pump(pa_stream* stream) noexcept;
  void carryPending(pa_stream* stream) noexcept;
  void stage(const float* samples, std::size_t bytes) noexcept;
  // Writes what was staged (once per wake-up, or when the write buffer is full).
  void commitWrite() noexcept;
  void measureFill() noexcept;
  // Corks the playback until it holds the start fill.
  void rebuffer() noexcept;
  void applyFill() noexcept;
  void enterIdle(bool idle);
  void armTimer(pa_time_event*& timer, pa_usec_t delay, pa_time_event_cb_t callback);
  void freeTimer(pa_time_event*& timer);
  void disconnect(pa_stream*& stream);

  pa_threaded_mainloop* loop_;
  pa_context* context_;
  PulseRender render_;
  void* renderContext_;
  std::string tapSink_;
  // The buffer sizes while audio flows.
  pa_buffer_attr recordAttr_{};
  pa_buffer_attr playbackAttr_{};
  pa_stream* record_ = nullptr;
  pa_stream* playback_ = nullptr;
  // Both streams are connected; the monitor's audio is carried from then on.
  bool ready_ = false;
  std::size_t frameBytes_ = kChannels * sizeof(float);
  // The playback's write buffer while monitor audio is staged into it, and how much of it is used.
  void* writeBuffer_ = nullptr;
  std::size_t writeRoom_ = 0;
  std::size_t writeUsed_ = 0;
  // The record fragment the server chose.
  std::size_t fragmentBytes_ = 0;
  std::size_t fillCeilingBytes_ = 0;
  std::size_t startFillBytes_ = 0;
  std::optional<AdaptiveFill> fill_;
  FillTrim trim_;
  // Monitor audio still to be skipped for a trim.
  std::size_t trimPendingBytes_ = 0;
  // Corked until `bufferedBytes_` reach the start fill.
  bool buffering_ = true;
  std::size_t bufferedBytes_ = 0;
  bool followSinkClock_ = false;
  double settleSum_ = 0;
  int settleCount_ = 0;
  std::optional<FillRateController> rateControl_;
  int measures_ = 0;
  int behindMeasures_ = 0;
  pa_time_event* measureTimer_ = nullptr;
  pa_time_event* heartbeatTimer_ = nullptr;
  pa_time_event* idleTimer_ = nullptr;
  MonitorPlaybackStats stats_;
};

}  // namespace quorrel::linux_backend
