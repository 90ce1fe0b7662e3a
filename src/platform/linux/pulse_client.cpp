#include "platform/linux/pulse_client.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace quorrel::linux_backend {
namespace {

constexpr std::int32_t kStatusFailed = -1;
constexpr pa_usec_t kReconnectDelayUsec = 500 * PA_USEC_PER_MSEC;
// Small buffers on both streams keep the added latency low: the monitor hands over every
// 5 ms, the playback keeps at most 15 ms queued and drops what does not fit.
constexpr pa_usec_t kRecordFragmentUsec = 5 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackTargetUsec = 15 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackMinRequestUsec = 5 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackPrebufferUsec = 5 * PA_USEC_PER_MSEC;
// While the monitor delivers nothing for this long (an idle null sink renders up to two seconds
// ahead before it hands anything to a new monitor stream), the render routine is run on silence
// every keep-alive period, so that the bridge's callbacks never stall.
constexpr pa_usec_t kMonitorQuietUsec = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kKeepAlivePeriodUsec = 20 * PA_USEC_PER_MSEC;
constexpr const char* kApplicationName = "Quorrel";
constexpr const char* kApplicationId = "com.tovarek.quorrel";

pa_sample_spec bridgeSpec() {
  return pa_sample_spec{PA_SAMPLE_FLOAT32LE, PulseClient::kRate, static_cast<std::uint8_t>(PulseClient::kChannels)};
}

// Locks the main loop for the scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

struct PulseClient::State {
  std::string server;
  Events events;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool connected = false;
  pa_time_event* reconnectTimer = nullptr;
  std::optional<std::string> moveTarget;

  // The monitor playback.
  pa_stream* record = nullptr;
  pa_stream* playback = nullptr;
  PulseRender render = nullptr;
  void* renderContext = nullptr;
  pa_time_event* keepAliveTimer = nullptr;
  pa_usec_t lastPumpUsec = 0;
  // One keep-alive period of silence, made before the streams start.
  std::vector<float> silence;

  // Runs with the loop locked; waits for the operation, signalled by its callback.
  void await(pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
  }

  void connect() {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), kApplicationName);
    pa_context_set_state_callback(context, &State::onContextState, this);
    pa_context_set_subscribe_callback(context, &State::onSubscription, this);
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      scheduleReconnect();
  }

  void dropContext() {
    dropStreams();
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  void dropStreams() {
    if (keepAliveTimer) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
      api->time_free(keepAliveTimer);
      keepAliveTimer = nullptr;
    }
    for (pa_stream** stream : {&record, &playback}) {
      if (!*stream) continue;
      pa_stream_set_read_callback(*stream, nullptr, nullptr);
      pa_stream_set_state_callback(*stream, nullptr, nullptr);
      pa_stream_disconnect(*stream);
      pa_stream_unref(*stream);
      *stream = nullptr;
    }
  }

  void scheduleReconnect() {
    if (reconnectTimer) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kReconnectDelayUsec);
    reconnectTimer = api->time_new(api, &when, &State::onReconnectTimer, this);
  }

  static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    api->time_free(event);
    self->reconnectTimer = nullptr;
    self->dropContext();
    self->connect();
  }

  static void onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY: {
        self->connected = true;
        pa_operation* op = pa_context_subscribe(
            context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER |
                                                PA_SUBSCRIPTION_MASK_SINK_INPUT),
            nullptr, nullptr);
        if (op) pa_operation_unref(op);
        if (self->events.connectionChanged) self->events.connectionChanged(true);
        if (self->events.sinksChanged) self->events.sinksChanged();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: {
        const bool wasConnected = self->connected;
        self->connected = false;
        self->dropStreams();
        self->scheduleReconnect();
        if (wasConnected && self->events.connectionChanged) self->events.connectionChanged(false);
        break;
      }
      default:
        break;
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                             void* userdata) {
    auto* self = static_cast<State*>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && self->events.sinksChanged) self->events.sinksChanged();
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->events.defaultSinkChanged) self->events.defaultSinkChanged();
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && kind == PA_SUBSCRIPTION_EVENT_NEW && self->moveTarget) {
      pa_operation* op = pa_context_get_sink_input_info(context, index, &State::onNewSinkInput, self);
      if (op) pa_operation_unref(op);
    }
  }

  static void onNewSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    if (eol || !info || !self->moveTarget) return;
    if (info->client == pa_context_get_index(context)) return;
    pa_operation* op =
        pa_context_move_sink_input_by_name(context, info->index, self->moveTarget->c_str(), nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }

  static void onRecordReadable(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    self->pump(stream);
  }

  // Real-time path: moves what the monitor has into the playback, through the render routine.
  // It writes no more than the playback can take, so a backlog is dropped, not carried.
  void pump(pa_stream* stream) noexcept {
    const std::size_t frameBytes = kChannels * sizeof(float);
    lastPumpUsec = pa_rtclock_now();
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      std::size_t writable = playback ? pa_stream_writable_size(playback) : 0;
      if (writable != static_cast<std::size_t>(-1) && writable >= frameBytes) {
        std::size_t outBytes = std::min(bytes, writable) / frameBytes * frameBytes;
        void* out = nullptr;
        if (outBytes > 0 && pa_stream_begin_write(playback, &out, &outBytes) == 0 && out) {
          outBytes = std::min(outBytes, bytes) / frameBytes * frameBytes;
          if (data)
            render(renderContext, static_cast<const float*>(data), static_cast<float*>(out), outBytes / frameBytes,
                   kChannels);
          else
            std::memset(out, 0, outBytes);  // A hole in the monitor: silence.
          pa_stream_write(playback, out, outBytes, nullptr, 0, PA_SEEK_RELATIVE);
        }
      }
      pa_stream_drop(stream);
    }
  }

  void startKeepAlive() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    lastPumpUsec = pa_rtclock_now();
    const timeval when = nextKeepAlive();
    keepAliveTimer = api->time_new(api, &when, &State::onKeepAlive, this);
  }

  static timeval nextKeepAlive() {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kKeepAlivePeriodUsec);
    return when;
  }

  static void onKeepAlive(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
    static_cast<State*>(userdata)->keepAlive();
    const timeval when = nextKeepAlive();
    api->time_restart(event, &when);
  }

  // Real-time path: renders one period of silence while the monitor is quiet.
  void keepAlive() noexcept {
    if (!playback || pa_rtclock_now() - lastPumpUsec < kMonitorQuietUsec) return;
    const std::size_t frameBytes = kChannels * sizeof(float);
    const std::size_t writable = pa_stream_writable_size(playback);
    if (writable == static_cast<std::size_t>(-1)) return;
    std::size_t outBytes = std::min(writable, silence.size() * sizeof(float)) / frameBytes * frameBytes;
    void* out = nullptr;
    if (outBytes == 0 || pa_stream_begin_write(playback, &out, &outBytes) != 0 || !out) return;
    outBytes = std::min(outBytes, silence.size() * sizeof(float)) / frameBytes * frameBytes;
    render(renderContext, silence.data(), static_cast<float*>(out), outBytes / frameBytes, kChannels);
    pa_stream_write(playback, out, outBytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  static void onStreamState(pa_stream*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<State*>(userdata)->loop, 0);
  }

  // Waits (loop locked) until the stream is ready or has failed.
  bool awaitStream(pa_stream* stream) {
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) return true;
      if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || !connected) return false;
      pa_threaded_mainloop_wait(loop);
    }
  }

  pa_proplist* streamProperties() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, kApplicationId);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    return properties;
  }
};

PulseClient::PulseClient(std::string server, Events events) : state_(std::make_unique<State>()) {
  state_->server = std::move(server);
  state_->events = std::move(events);
  state_->loop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(state_->loop, "quorrel-pulse");
  {
    LoopLock lock(state_->loop);
    state_->connect();
  }
  pa_threaded_mainloop_start(state_->loop);
}

PulseClient::~PulseClient() {
  {
    LoopLock lock(state_->loop);
    if (state_->reconnectTimer) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(state_->loop);
      api->time_free(state_->reconnectTimer);
      state_->reconnectTimer = nullptr;
    }
    state_->dropContext();
  }
  pa_threaded_mainloop_stop(state_->loop);
  pa_threaded_mainloop_free(state_->loop);
}

bool PulseClient::isConnected() const {
  LoopLock lock(state_->loop);
  return state_->connected;
}

bool PulseClient::waitForConnection(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!isConnected()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<PulseSink> PulseClient::sinks() {
  struct Collect {
    State* state;
    std::vector<PulseSink> sinks;
  } collect{state_.get(), {}};
  LoopLock lock(state_->loop);
  if (!state_->connected) return {};
  state_->await(pa_context_get_sink_info_list(
      state_->context,
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* c = static_cast<Collect*>(userdata);
        if (eol || !info) {
          pa_threaded_mainloop_signal(c->state->loop, 0);
          return;
        }
        PulseSink sink;
        sink.index = info->index;
        sink.name = info->name ? info->name : "";
        sink.description = info->description ? info->description : "";
        sink.hasHardwareVolume = (info->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
        sink.isHardware = (info->flags & PA_SINK_HARDWARE) != 0;
        if (const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS)) sink.bus = bus;
        if (info->active_port) {
          sink.activePortName = info->active_port->name ? info->active_port->name : "";
          sink.activePortType = static_cast<int>(info->active_port->type);
        }
        sink.monitorSource = info->monitor_source_name ? info->monitor_source_name : "";
        c->sinks.push_back(std::move(sink));
      },
      &collect));
  return collect.sinks;
}

std::optional<std::string> PulseClient::defaultSinkName() {
  struct Collect {
    State* state;
    std::optional<std::string> name;
  } collect{state_.get(), {}};
  LoopLock lock(state_->loop);
  if (!state_->connected) return std::nullopt;
  state_->await(pa_context_get_server_info(
      state_->context,
      [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* c = static_cast<Collect*>(userdata);
        if (info && info->default_sink_name) c->name = info->default_sink_name;
        pa_threaded_mainloop_signal(c->state->loop, 0);
      },
      &collect));
  return collect.name;
}

namespace {
struct SuccessWait {
  pa_threaded_mainloop* loop;
  int success = 0;
  static void done(pa_context*, int success, void* userdata) {
    auto* w = static_cast<SuccessWait*>(userdata);
    w->success = success;
    pa_threaded_mainloop_signal(w->loop, 0);
  }
  std::int32_t status() const { return success ? 0 : kStatusFailed; }
};
}  // namespace

std::int32_t PulseClient::setDefaultSink(const std::string& name) {
  SuccessWait wait{state_->loop};
  LoopLock lock(state_->loop);
  if (!state_->connected) return kStatusFailed;
  state_->await(pa_context_set_default_sink(state_->context, name.c_str(), &SuccessWait::done, &wait));
  return wait.status();
}

std::vector<PulseSinkInput> PulseClient::sinkInputs() {
  struct Collect {
    State* state;
    std::vector<PulseSinkInput> inputs;
  } collect{state_.get(), {}};
  LoopLock lock(state_->loop);
  if (!state_->connected) return {};
  state_->await(pa_context_get_sink_input_info_list(
      state_->context,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* c = static_cast<Collect*>(userdata);
        if (eol || !info) {
          pa_threaded_mainloop_signal(c->state->loop, 0);
          return;
        }
        c->inputs.push_back(PulseSinkInput{info->index, info->sink, info->client});
      },
      &collect));
  return collect.inputs;
}

std::int32_t PulseClient::moveSinkInput(std::uint32_t index, const std::string& sink) {
  SuccessWait wait{state_->loop};
  LoopLock lock(state_->loop);
  if (!state_->connected) return kStatusFailed;
  state_->await(pa_context_move_sink_input_by_name(state_->context, index, sink.c_str(), &SuccessWait::done, &wait));
  return wait.status();
}

std::optional<std::uint32_t> PulseClient::loadModule(const std::string& name, const std::string& arguments) {
  struct Wait {
    pa_threaded_mainloop* loop;
    std::uint32_t index = PA_INVALID_INDEX;
  } wait{state_->loop};
  LoopLock lock(state_->loop);
  if (!state_->connected) return std::nullopt;
  state_->await(pa_context_load_module(
      state_->context, name.c_str(), arguments.c_str(),
      [](pa_context*, std::uint32_t index, void* userdata) {
        auto* w = static_cast<Wait*>(userdata);
        w->index = index;
        pa_threaded_mainloop_signal(w->loop, 0);
      },
      &wait));
  if (wait.index == PA_INVALID_INDEX) return std::nullopt;
  return wait.index;
}

std::int32_t PulseClient::unloadModule(std::uint32_t index) {
  SuccessWait wait{state_->loop};
  LoopLock lock(state_->loop);
  if (!state_->connected) return kStatusFailed;
  state_->await(pa_context_unload_module(state_->context, index, &SuccessWait::done, &wait));
  return wait.status();
}

std::optional<std::uint32_t> PulseClient::ownClientIndex() {
  LoopLock lock(state_->loop);
  if (!state_->connected) return std::nullopt;
  const std::uint32_t index = pa_context_get_index(state_->context);
  if (index == PA_INVALID_INDEX) return std::nullopt;
  return index;
}

void PulseClient::moveNewStreamsTo(std::optional<std::string> sink) {
  LoopLock lock(state_->loop);
  state_->moveTarget = std::move(sink);
}

std::int32_t PulseClient::startMonitorPlayback(const std::string& monitorSource, const std::string& sink,
                                               PulseRender render, void* renderContext) {
  LoopLock lock(state_->loop);
  State& s = *state_;
  s.dropStreams();
  if (!s.connected || !render) return kStatusFailed;
  s.render = render;
  s.renderContext = renderContext;
  const pa_sample_spec sampleFormat = bridgeSpec();
  s.silence.assign(pa_usec_to_bytes(kKeepAlivePeriodUsec, &sampleFormat) / sizeof(float), 0.0f);
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);

  pa_proplist* properties = s.streamProperties();
  s.playback = pa_stream_new_with_proplist(s.context, "Quorrel Volume Bridge", &sampleFormat, &map, properties);
  s.record = pa_stream_new_with_proplist(s.context, "Quorrel Volume Tap Monitor", &sampleFormat, &map, properties);
  pa_proplist_free(properties);
  if (!s.playback || !s.record) {
    s.dropStreams();
    return kStatusFailed;
  }
  pa_stream_set_state_callback(s.playback, &State::onStreamState, &s);
  pa_stream_set_state_callback(s.record, &State::onStreamState, &s);

  pa_buffer_attr playbackAttr{};
  playbackAttr.maxlength = static_cast<std::uint32_t>(-1);
  playbackAttr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackTargetUsec, &sampleFormat));
  playbackAttr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackPrebufferUsec, &sampleFormat));
  playbackAttr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackMinRequestUsec, &sampleFormat));
  playbackAttr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_playback(s.playback, sink.c_str(), &playbackAttr, flags, nullptr, nullptr) < 0 ||
      !s.awaitStream(s.playback)) {
    s.dropStreams();
    return kStatusFailed;
  }
  pa_buffer_attr recordAttr{};
  recordAttr.maxlength = static_cast<std::uint32_t>(-1);
  recordAttr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kRecordFragmentUsec, &sampleFormat));
  pa_stream_set_read_callback(s.record, &State::onRecordReadable, &s);
  if (pa_stream_connect_record(s.record, monitorSource.c_str(), &recordAttr, flags) < 0 || !s.awaitStream(s.record)) {
    s.dropStreams();
    return kStatusFailed;
  }
  s.startKeepAlive();
  return 0;
}

void PulseClient::stopMonitorPlayback() {
  LoopLock lock(state_->loop);
  state_->dropStreams();
}

bool PulseClient::isMonitorPlaybackRunning() const {
  LoopLock lock(state_->loop);
  return state_->record && state_->playback && pa_stream_get_state(state_->record) == PA_STREAM_READY &&
         pa_stream_get_state(state_->playback) == PA_STREAM_READY;
}

}  // namespace quorrel::linux_backend
