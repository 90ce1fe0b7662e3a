#include "platform/linux/audio/pipewire_connection.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/linux/audio/pipewire_bridge_filter.h"
#include "platform/linux/audio/pipewire_links.h"
#include "platform/linux/audio/pipewire_registry.h"
#include "platform/linux/audio/pipewire_tap.h"
#include "platform/linux/audio/tap_names.h"

namespace quorrel::linux_backend {
namespace {

// The client's own thread (a thread's name holds 15 characters). The render runs on PipeWire's
// data thread, which PipeWire makes and names.
constexpr const char* kThreadName = "quorrel-pw-loop";
constexpr const char* kApplicationName = "Quorrel";
constexpr const char* kRealtimeClientConfig = "client-rt.conf";
constexpr std::int64_t kNanosecondsPerMs = 1000000;
// How long making the bridge's nodes and links, or a change the session manager makes, may take.
constexpr std::int64_t kWaitTimeoutNs = 2000 * kNanosecondsPerMs;
// A connection that was lost is tried again this often.
constexpr std::uint64_t kReconnectIntervalNs = 500 * kNanosecondsPerMs;
// The filter goes once nothing has played on the tap for this long.
constexpr std::uint64_t kIdleAfterNs = 2000 * kNanosecondsPerMs;
// While idle the render routine is called this often with nothing to render.
constexpr std::uint64_t kIdleHeartbeatNs = 1000 * kNanosecondsPerMs;
// A volume read back within this of the one set was taken.
constexpr float kVolumeTolerance = 1e-4f;

const std::vector<std::string> kChannelNames{PipewireBridgeFilter::kChannelNames.begin(),
                                             PipewireBridgeFilter::kChannelNames.end()};

std::string channelList() {
  std::string list;
  for (const std::string& channel : kChannelNames) list += (list.empty() ? "" : ",") + channel;
  return list;
}

// Mixers show a volume on a cubic scale of the linear gain, as PulseAudio's clients do.
double levelOf(float linear) { return std::cbrt(std::max(0.0f, linear)); }
float linearOf(double level) { return static_cast<float>(level * level * level); }

}  // namespace

class PipewireConnection::LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }

 private:
  pw_thread_loop* loop_;
};

PipewireConnection::PipewireConnection(std::string remote, Events events)
    : remote_(std::move(remote)), events_(std::move(events)) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  loop_ = pw_thread_loop_new(kThreadName, nullptr);
  if (!loop_) return;
  pw_loop* loop = pw_thread_loop_get_loop(loop_);
  // PipeWire's configuration for clients with real-time work: its real-time module gives the data
  // thread, which renders, the priority the system grants (directly or through RealtimeKit).
  context_ = pw_context_new(
      loop, pw_properties_new(PW_KEY_APP_NAME, kApplicationName, PW_KEY_CONFIG_NAME, kRealtimeClientConfig, nullptr), 0);
  reconnectTimer_ = pw_loop_add_timer(loop, &PipewireConnection::onReconnectTimer, this);
  idleTimer_ = pw_loop_add_timer(loop, &PipewireConnection::onIdleTimer, this);
  heartbeatTimer_ = pw_loop_add_timer(loop, &PipewireConnection::onHeartbeat, this);
  if (!context_ || pw_thread_loop_start(loop_) < 0) return;
  LoopLock lock(loop_);
  if (!connect()) setTimer(reconnectTimer_, kReconnectIntervalNs, kReconnectIntervalNs);
}

PipewireConnection::~PipewireConnection() {
  if (!loop_) return;
  {
    LoopLock lock(loop_);
    tearDownBridge();
    disconnect();
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    for (spa_source* timer : {reconnectTimer_, idleTimer_, heartbeatTimer_})
      if (timer) pw_loop_destroy_source(loop, timer);
  }
  pw_thread_loop_stop(loop_);
  if (context_) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

template <class Done>
bool PipewireConnection::waitFor(Done done, std::int64_t timeoutNs) {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, timeoutNs);
  while (!done()) {
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) return done();
  }
  return true;
}

bool PipewireConnection::connect() {
  if (!context_) return false;
  pw_properties* connection = pw_properties_new(nullptr, nullptr);
  if (!remote_.empty()) pw_properties_set(connection, PW_KEY_REMOTE_NAME, remote_.c_str());
  core_ = pw_context_connect(context_, connection, 0);
  if (!core_) return false;
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = &PipewireConnection::onCoreDone;
    e.error = &PipewireConnection::onCoreError;
    return e;
  }();
  pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
  registry_ = std::make_unique<PipewireRegistry>(core_, [this] { graphChanged(); });
  router_ = std::make_unique<PipewireStreamRouter>(*registry_);
  // Connected once the server has announced what it has.
  announced_ = false;
  syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  return true;
}

void PipewireConnection::disconnect() {
  const bool wasConnected = connected_;
  connected_ = false;
  connectionLost_ = false;
  bridgeBroken_ = false;
  router_.reset();
  registry_.reset();
  if (core_) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
  }
  lastOutputs_.clear();
  lastDefault_.clear();
  if (wasConnected && events_.connectionChanged) events_.connectionChanged(false);
}

void PipewireConnection::onCoreDone(void* data, std::uint32_t id, int seq) {
  auto* self = static_cast<PipewireConnection*>(data);
  if (id != PW_ID_CORE || seq != self->syncSeq_ || self->connected_) return;
  // The first answer follows the announcements; the second the objects bound on them (the nodes'
  // properties, the metadata's values).
  if (!self->announced_) {
    self->announced_ = true;
    self->syncSeq_ = pw_core_sync(self->core_, PW_ID_CORE, 0);
    return;
  }
  self->connected_ = true;
  // A run that was killed may have left streams aimed at its tap.
  self->leftoversSwept_ = false;
  self->router_->clearTargetsOfGoneTaps();
  if (self->events_.connectionChanged) self->events_.connectionChanged(true);
  self->graphChanged();
}

void PipewireConnection::removeLeftoverTaps() {
  LoopLock lock(loop_);
  if (!connected_ || leftoversSwept_) return;
  leftoversSwept_ = true;
  for (const auto& [id, node] : registry_->nodes()) {
    if (node.mediaClass != PipewireRegistry::kSinkClass || !isTapName(node.name) || node.tapOwner <= 0) continue;
    if (node.tapOwner == getpid() || ::kill(static_cast<pid_t>(node.tapOwner), 0) == 0 || errno != ESRCH) continue;
    // Its streams follow the default output once it is gone.
    registry_->destroyObject(id);
  }
}

void PipewireConnection::onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
  auto* self = static_cast<PipewireConnection*>(data);
  // The connection itself failed (the server went away); errors of single objects are seen by
  // their owners. Torn down from the loop, not inside the core's own callback.
  if (id != PW_ID_CORE || res != -EPIPE || self->connectionLost_) return;
  self->connectionLost_ = true;
  if (self->connected_) {
    self->connected_ = false;
    if (self->events_.connectionChanged) self->events_.connectionChanged(false);
  }
  self->setTimer(self->reconnectTimer_, 1, kReconnectIntervalNs);
  pw_thread_loop_signal(self->loop_, false);
}

void PipewireConnection::onReconnectTimer(void* data, std::uint64_t) {
  auto* self = static_cast<PipewireConnection*>(data);
  if (self->core_ && !self->connectionLost_) {
    self->setTimer(self->reconnectTimer_, 0, 0);
    return;
  }
  // The bridge went with the connection; its owner sees it stopped and starts it again.
  self->tearDownBridge();
  self->disconnect();
  if (self->connect()) self->setTimer(self->reconnectTimer_, 0, 0);
  pw_thread_loop_signal(self->loop_, false);
}

void PipewireConnection::graphChanged() {
  pw_thread_loop_signal(loop_, false);
  if (!connected_ || !registry_) return;
  if (bridge_ && router_) {
    // Streams go onto the tap once the filter has carried it. Before that (the bridge's start)
    // they play on the target as they did without the bridge. After that they stay on the tap,
    // also while the bridge idles: a sound that wakes it is never heard above the bridge's level
    // (or through its mute), at the cost of what plays before the filter is linked again.
    if (filterCarries()) tapCarried_ = true;
    if (tapCarried_) router_->route();
    // A link the server refused or removed (a port that went meanwhile) is made again.
    if (links_ && links_->failed()) links_.reset();
    // The filter links as soon as both nodes have their ports.
    if (filter_ && !links_ && tap_ && tap_->nodeId() != SPA_ID_INVALID) {
      const PipewireNode* target = registry_->sinkNamed(bridge_->target);
      const std::uint32_t self = filter_->nodeId();
      if (target && self != SPA_ID_INVALID) {
        auto in = registry_->channelPairs(tap_->nodeId(), true, self, kChannelNames);
        auto out = registry_->channelPairs(self, false, target->id, kChannelNames);
        if (!in.empty() && !out.empty()) {
          in.insert(in.end(), out.begin(), out.end());
          links_ = std::make_unique<PipewireLinks>(core_, in, [this] {
            pw_thread_loop_signal(loop_, false);
            if (router_ && filterCarries()) {
              tapCarried_ = true;
              router_->route();
            }
          });
        }
      }
    }
    const bool playing = router_->bridgedStreamPlaying();
    if (playing) {
      idlePending_ = false;
      setTimer(idleTimer_, 0, 0);
      if (stats_.idle) {
        stats_.idle = false;
        setTimer(heartbeatTimer_, 0, 0);
        buildFilter();
      }
    } else if (!stats_.idle && !idlePending_) {
      // Idling waits until nothing has played for a while: a stream that is moved or between two
      // tracks looks paused for a moment, and the tail of the last sound is still in the graph.
      idlePending_ = true;
      setTimer(idleTimer_, kIdleAfterNs, 0);
    }
  }
  std::vector<PipewireOutput> now;
  for (const auto& [id, node] : registry_->nodes()) {
    if (node.mediaClass != PipewireRegistry::kSinkClass || isTapName(node.name)) continue;
    now.push_back(PipewireOutput{id, node.name, node.description.empty() ? node.name : node.description,
                                 node.belongsToDevice});
  }
  if (now != lastOutputs_) {
    lastOutputs_ = std::move(now);
    if (events_.outputsChanged) events_.outputsChanged();
  }
  if (std::string defaultName = registry_->defaultSinkName(); defaultName != lastDefault_) {
    lastDefault_ = std::move(defaultName);
    if (events_.defaultOutputChanged) events_.defaultOutputChanged();
  }
}

bool PipewireConnection::filterCarries() const {
  return bridge_ && !stats_.idle && filter_ && !filter_->failed() && links_ && links_->made() && !links_->failed();
}

bool PipewireConnection::isConnected() const {
  LoopLock lock(loop_);
  return connected_;
}

bool PipewireConnection::waitForConnection(double seconds) {
  if (!loop_) return false;
  LoopLock lock(loop_);
  return waitFor([&] { return connected_; }, static_cast<std::int64_t>(seconds * 1e9));
}

std::vector<PipewireOutput> PipewireConnection::outputs() const {
  LoopLock lock(loop_);
  return connected_ ? lastOutputs_ : std::vector<PipewireOutput>{};
}

std::string PipewireConnection::defaultOutput() const {
  LoopLock lock(loop_);
  return connected_ ? lastDefault_ : std::string();
}

bool PipewireConnection::setDefaultOutput(const std::string& name) {
  LoopLock lock(loop_);
  if (!connected_ || !registry_->sinkNamed(name) || isTapName(name)) return false;
  if (!registry_->configureDefaultSink(name)) return false;
  return waitFor([&] { return connected_ && registry_ && registry_->defaultSinkName() == name; }, kWaitTimeoutNs);
}

std::optional<PipewireVolume> PipewireConnection::volume(const std::string& output) const {
  LoopLock lock(loop_);
  const PipewireNode* sink = connected_ ? registry_->sinkNamed(output) : nullptr;
  if (!sink || !sink->propsKnown || sink->channelVolumes.empty()) return std::nullopt;
  double sum = 0;
  for (float linear : sink->channelVolumes) sum += levelOf(linear);
  return PipewireVolume{sum / static_cast<double>(sink->channelVolumes.size()), sink->muted};
}

bool PipewireConnection::setVolume(const std::string& output, const PipewireVolume& volume) {
  LoopLock lock(loop_);
  const PipewireNode* sink = connected_ ? registry_->sinkNamed(output) : nullptr;
  if (!sink || !sink->propsKnown || sink->channelVolumes.empty() || volume.level < 0) return false;
  std::vector<double> levels;
  double average = 0;
  for (float linear : sink->channelVolumes) {
    levels.push_back(levelOf(linear));
    average += levels.back();
  }
  average /= static_cast<double>(levels.size());
  std::vector<float> wanted;
  for (double level : levels) wanted.push_back(linearOf(average > 0 ? level * volume.level / average : volume.level));
  const std::uint32_t id = sink->id;
  if (!registry_->setNodeVolume(id, wanted, volume.muted)) return false;
  return waitFor(
      [&] {
        const PipewireNode* now = connected_ && registry_ ? registry_->node(id) : nullptr;
        if (!now || now->muted != volume.muted || now->channelVolumes.size() != wanted.size()) return false;
        for (std::size_t c = 0; c < wanted.size(); ++c)
          if (std::fabs(now->channelVolumes[c] - wanted[c]) > kVolumeTolerance) return false;
        return true;
      },
      kWaitTimeoutNs);
}

bool PipewireConnection::startBridge(const PipewireBridgeRequest& request) {
  if (!loop_ || !request.render || !isTapName(request.tapName)) return false;
  LoopLock lock(loop_);
  if (!connected_ || bridge_) return false;
  const PipewireNode* target = registry_->sinkNamed(request.target);
  if (!target || isTapName(target->name)) return false;
  bridge_ = request;
  stats_ = PipewireBridgeStats{kRate, false, 0};
  tap_ = std::make_unique<PipewireTap>(core_, request.tapName, request.tapDescription, kTapOwnerProperty,
                                       std::to_string(getpid()), channelList(), kRate,
                                       [this] { pw_thread_loop_signal(loop_, false); });
  const bool tapMade = waitFor(
      [&] {
        if (!connected_ || tap_->failed()) return true;
        const PipewireNode* node = tap_->nodeId() == SPA_ID_INVALID ? nullptr : registry_->node(tap_->nodeId());
        return node && node->infoKnown;
      },
      kWaitTimeoutNs);
  if (!tapMade || !connected_ || tap_->failed()) {
    tearDownBridge();
    return false;
  }
  ownClient_ = registry_->node(tap_->nodeId())->client;
  if (!buildFilter() ||
      !waitFor([&] { return !connected_ || !filter_ || filter_->failed() || (links_ && (links_->made() || links_->failed())); },
               kWaitTimeoutNs) ||
      !connected_ || !filter_ || filter_->failed() || !links_ || links_->failed()) {
    tearDownBridge();
    return false;
  }
  router_->setRouting(PipewireRouting{request.tapName, request.target, request.keepCallsDirect}, ownClient_);
  return true;
}

bool PipewireConnection::setCallsDirect(bool keepCallsDirect) {
  LoopLock lock(loop_);
  if (!bridge_ || !router_) return false;
  bridge_->keepCallsDirect = keepCallsDirect;
  router_->setRouting(PipewireRouting{bridge_->tapName, bridge_->target, keepCallsDirect}, ownClient_);
  return true;
}

bool PipewireConnection::buildFilter() {
  tearDownFilter();
  filter_ = std::make_unique<PipewireBridgeFilter>(core_, kTapOwnerProperty, std::to_string(getpid()), bridge_->render,
                                                   bridge_->renderContext, [this] { graphChanged(); });
  if (filter_->failed()) {
    bridgeBroken_ = true;
    return false;
  }
  return true;
}

void PipewireConnection::tearDownFilter() {
  links_.reset();
  filter_.reset();
}

void PipewireConnection::tearDownBridge() {
  if (router_) router_->setRouting(std::nullopt, 0);
  tearDownFilter();
  tap_.reset();
  bridge_.reset();
  tapCarried_ = false;
  idlePending_ = false;
  setTimer(idleTimer_, 0, 0);
  setTimer(heartbeatTimer_, 0, 0);
}

void PipewireConnection::stopBridge() {
  if (!loop_) return;
  LoopLock lock(loop_);
  const std::uint32_t tap = tap_ ? tap_->nodeId() : SPA_ID_INVALID;
  tearDownBridge();
  // The streams are off the tap once the server has removed it; a bridge started next may make
  // a tap of the same name.
  if (tap != SPA_ID_INVALID) waitFor([&] { return !connected_ || !registry_ || !registry_->node(tap); }, kWaitTimeoutNs);
}

bool PipewireConnection::isBridgeRunning() const {
  LoopLock lock(loop_);
  if (!connected_ || !bridge_ || bridgeBroken_ || !tap_ || tap_->failed()) return false;
  return stats_.idle || (filter_ && !filter_->failed() && links_ && links_->made() && !links_->failed());
}

PipewireBridgeStats PipewireConnection::bridgeStats() const {
  LoopLock lock(loop_);
  return bridge_ ? stats_ : PipewireBridgeStats{};
}

std::optional<int> PipewireConnection::renderThreadPolicy() const {
  LoopLock lock(loop_);
  if (filter_) {
    if (const auto policy = filter_->renderThreadPolicy()) renderThreadPolicy_ = policy;
  }
  return renderThreadPolicy_;
}

void PipewireConnection::setTimer(spa_source* timer, std::uint64_t delayNs, std::uint64_t intervalNs) {
  if (!timer) return;
  const auto toTimespec = [](std::uint64_t ns) {
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  };
  timespec value = toTimespec(delayNs);
  timespec interval = toTimespec(intervalNs);
  pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer, &value, &interval, false);
}

void PipewireConnection::onIdleTimer(void* data, std::uint64_t) {
  static_cast<PipewireConnection*>(data)->enterIdle();
}

void PipewireConnection::enterIdle() {
  idlePending_ = false;
  if (!bridge_ || stats_.idle) return;
  stats_.idle = true;
  ++stats_.idlePeriods;
  tearDownFilter();
  setTimer(heartbeatTimer_, kIdleHeartbeatNs, kIdleHeartbeatNs);
}

void PipewireConnection::onHeartbeat(void* data, std::uint64_t) {
  auto* self = static_cast<PipewireConnection*>(data);
  if (self->bridge_ && self->stats_.idle)
    self->bridge_->render(self->bridge_->renderContext, nullptr, nullptr, 0, PipewireBridgeFilter::kChannels);
}

}  // namespace quorrel::linux_backend
