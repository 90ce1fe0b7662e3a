#include "platform/linux/audio/pulse_client.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <vector>


namespace quorrel::linux_backend {
namespace {

constexpr std::int32_t kStatusFailed = -1;
constexpr pa_usec_t kReconnectDelayUsec = 500 * PA_USEC_PER_MSEC;
constexpr const char* kApplicationName = "Quorrel";
constexpr const char* kApplicationId = "com.tovarek.quorrel";
// The client's thread carries the monitor playback, whose fill is a few record fragments: a late
// wake-up on a busy machine empties it. It runs in real time just below PulseAudio's own I/O
// threads (priority 5) and well below PipeWire's (88), and within RealtimeKit's usual cap (20).
constexpr int kRealtimePriority = 4;

// Locks the main loop for the scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

void release(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

// The fields of a sink that `PulseClient::sinks` reports, in one string.
std::string sinkSignature(const pa_sink_info& info) {
  const auto text = [](const char* value) { return std::string(value ? value : "") + '\n'; };
  std::string signature = text(info.name) + text(info.description) + text(info.monitor_source_name) +
                          text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS)) +
                          text(pa_proplist_gets(info.proplist, kTapOwnerProperty)) +
                          std::to_string(info.flags & (PA_SINK_HW_VOLUME_CTRL | PA_SINK_HARDWARE)) + ' ' +
                          std::to_string(info.owner_module) + '\n';
  if (info.active_port) signature += text(info.active_port->name) + std::to_string(info.active_port->type);
  return signature;
}

// How PipeWire's pulse service names itself: "PulseAudio (on PipeWire 0.3.65)".
constexpr const char* kPipeWireServerName = "(on PipeWire";

}  // namespace

struct PulseClient::State {
  std::string server;
  Events events;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool connected = false;
  pa_time_event* reconnectTimer = nullptr;
  std::unique_ptr<PulseMonitorPlayback> monitor;
  // Made with each connection; the routing it holds ends with it.
  std::unique_ptr<PulseStreamRouter> router;
  // What was last seen of each sink that callers read; a change event that leaves it alone (the
  // sink started, went idle or was suspended, its volume moved) is not passed on.
  std::map<std::uint32_t, std::string> sinkSignatures;
  bool realtimeAsked = false;
  std::atomic<RealtimeGrant> realtime{RealtimeGrant::none};

  // Runs with the loop locked; the thread is moved to real time the first time only.
  void makeLoopThreadRealtime() {
    if (realtimeAsked) return;
    realtimeAsked = true;
    pa_threaded_mainloop_once_unlocked(
        loop,
        [](pa_threaded_mainloop*, void* userdata) {
          static_cast<State*>(userdata)->realtime = makeCurrentThreadRealtime(kRealtimePriority);
        },
        this);
  }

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
    router.reset();
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  void dropStreams() {
    monitor.reset();
  }

  // What the server says of itself; with the loop locked.
  struct ServerFacts {
    std::optional<std::string> defaultSink;
    // PipeWire's pulse service rather than PulseAudio.
    bool pipewire = false;
  };
  ServerFacts serverFacts() {
    struct Collect {
      pa_threaded_mainloop* loop;
      ServerFacts facts;
    } collect{loop, {}};
    await(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
          auto* c = static_cast<Collect*>(userdata);
          if (info && info->default_sink_name) c->facts.defaultSink = info->default_sink_name;
          c->facts.pipewire = info && info->server_name && std::strstr(info->server_name, kPipeWireServerName);
          pa_threaded_mainloop_signal(c->loop, 0);
        },
        &collect));
    return collect.facts;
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
        self->sinkSignatures.clear();
        self->router = std::make_unique<PulseStreamRouter>(context, [self](bool playing) {
          if (self->monitor) self->monitor->setIdle(!playing);
        });
        pa_operation* op = pa_context_subscribe(
            context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER |
                                                PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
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
        self->router.reset();
        self->scheduleReconnect();
        if (wasConnected && self->events.connectionChanged) self->events.connectionChanged(false);
        break;
      }
      default:
        break;
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  static void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) self->sinkEvent(type & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->events.defaultSinkChanged) self->events.defaultSinkChanged();
    if ((facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT || facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) &&
        self->router)
      self->router->streamsChanged();
  }

  // A new or removed sink is reported at once; a changed one once it has been read and differs
  // from what was seen of it. A new sink is read too, so that its first changes (its volume and
  // state being set up) are known.
  void sinkEvent(unsigned type, std::uint32_t index) {
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) sinkSignatures.erase(index);
    if (type != PA_SUBSCRIPTION_EVENT_CHANGE) sinksChanged();
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) return;
    const bool isNew = type == PA_SUBSCRIPTION_EVENT_NEW;
    release(pa_context_get_sink_info_by_index(context, index, isNew ? &State::onNewSinkRead : &State::onChangedSinkRead, this));
  }

  // Returns whether what is seen of the sink differs from what was seen before.
  bool rememberSink(const pa_sink_info& info) {
    std::string& known = sinkSignatures[info.index];
    std::string seen = sinkSignature(info);
    if (seen == known) return false;
    known = std::move(seen);
    return true;
  }

  static void onNewSinkRead(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (!eol && info) static_cast<State*>(userdata)->rememberSink(*info);
  }

  static void onChangedSinkRead(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    if (!eol && info && self->rememberSink(*info)) self->sinksChanged();
  }

  void sinksChanged() {
    if (events.sinksChanged) events.sinksChanged();
  }

  pa_proplist* streamProperties() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, kApplicationId);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    return properties;
  }
};

PulseClient::PulseClient(std::string server, Events events)
    : state_(std::make_unique<State>()) {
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
        sink.ownerModule = info->owner_module;
        if (const char* owner = pa_proplist_gets(info->proplist, kTapOwnerProperty)) sink.tapOwnerProcess = owner;
        c->sinks.push_back(std::move(sink));
      },
      &collect));
  return collect.sinks;
}

std::optional<std::string> PulseClient::defaultSinkName() {
  LoopLock lock(state_->loop);
  if (!state_->connected) return std::nullopt;
  return state_->serverFacts().defaultSink;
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
  if (wait.status() == 0 && state_->router) state_->router->notePlacement(index, sink);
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

void PulseClient::routeStreams(std::optional<StreamRouting> routing) {
  LoopLock lock(state_->loop);
  if (state_->router) state_->router->setRouting(std::move(routing));
}

std::int32_t PulseClient::startMonitorPlayback(const std::string& tapSink, const std::string& sink,
                                               bool sinkIsDevice, PulseRender render, void* renderContext) {
  LoopLock lock(state_->loop);
  State& s = *state_;
  s.dropStreams();
  if (!s.connected || !render) return kStatusFailed;
  const bool pipewire = s.serverFacts().pipewire;
  s.makeLoopThreadRealtime();
  pa_proplist* properties = s.streamProperties();
  s.monitor = std::make_unique<PulseMonitorPlayback>(s.loop, s.context, render, renderContext);
  const PulseMonitorPlayback::Options options{sinkIsDevice, pipewire};
  const bool started = s.monitor->start(tapSink, sink, options, properties);
  pa_proplist_free(properties);
  if (!started) {
    s.dropStreams();
    return kStatusFailed;
  }
  return 0;
}

void PulseClient::stopMonitorPlayback() {
  LoopLock lock(state_->loop);
  state_->dropStreams();
}

bool PulseClient::isMonitorPlaybackRunning() const {
  LoopLock lock(state_->loop);
  return state_->monitor && state_->monitor->isRunning();
}

MonitorPlaybackStats PulseClient::monitorPlaybackStats() const {
  LoopLock lock(state_->loop);
  return state_->monitor ? state_->monitor->stats() : MonitorPlaybackStats{};
}

namespace {
struct SinkVolumeRead {
  pa_threaded_mainloop* loop;
  std::optional<pa_cvolume> channels;
  bool muted = false;
  static void done(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* r = static_cast<SinkVolumeRead*>(userdata);
    if (!eol && info) {
      r->channels = info->volume;
      r->muted = info->mute != 0;
      return;
    }
    pa_threaded_mainloop_signal(r->loop, 0);
  }
};
}  // namespace

std::optional<PulseSinkVolume> PulseClient::sinkVolume(std::uint32_t index) {
  SinkVolumeRead read{state_->loop, std::nullopt, false};
  LoopLock lock(state_->loop);
  if (!state_->connected) return std::nullopt;
  state_->await(pa_context_get_sink_info_by_index(state_->context, index, &SinkVolumeRead::done, &read));
  if (!read.channels || !pa_cvolume_valid(&*read.channels)) return std::nullopt;
  return PulseSinkVolume{double(pa_cvolume_avg(&*read.channels)) / PA_VOLUME_NORM, read.muted};
}

std::int32_t PulseClient::setSinkVolume(std::uint32_t index, const PulseSinkVolume& volume) {
  SinkVolumeRead read{state_->loop, std::nullopt, false};
  LoopLock lock(state_->loop);
  if (!state_->connected) return kStatusFailed;
  state_->await(pa_context_get_sink_info_by_index(state_->context, index, &SinkVolumeRead::done, &read));
  if (!read.channels || !pa_cvolume_valid(&*read.channels)) return kStatusFailed;
  const double level = std::clamp(volume.level, 0.0, 1.0);
  pa_cvolume channels = *read.channels;
  pa_cvolume_scale(&channels, static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM)));
  SuccessWait volumeSet{state_->loop};
  state_->await(pa_context_set_sink_volume_by_index(state_->context, index, &channels, &SuccessWait::done, &volumeSet));
  SuccessWait muteSet{state_->loop};
  state_->await(pa_context_set_sink_mute_by_index(state_->context, index, volume.muted ? 1 : 0, &SuccessWait::done,
                                                  &muteSet));
  return volumeSet.status() != 0 ? volumeSet.status() : muteSet.status();
}

RealtimeGrant PulseClient::threadRealtimeGrant() const {
  LoopLock lock(state_->loop);
  return state_->realtime.load();
}

}  // namespace quorrel::linux_backend
