#include "platform/linux/audio/pipewire_carrier.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/linux/audio/realtime_thread.h"

namespace quorrel::linux_backend {
namespace {

// The client's own thread, and PipeWire's data thread, which runs the filter in the graph's cycle.
constexpr const char* kThreadName = "quorrel-pw-loop";
constexpr const char* kDataThreadName = "quorrel-pw-data";
// The data thread renders in the server's cycle, whose threads run in real time far above any
// other work (PipeWire's own ask for 88). It asks for RealtimeKit's usual cap: above every
// thread that does not run in real time, below the server's.
constexpr int kDataThreadPriority = 20;
constexpr const char* kApplicationName = "Quorrel";
constexpr std::uint64_t kNanosecondsPerMs = 1000000;
// How long building the filter and its links may take: waking from idle waits for it, and the
// sound that woke the bridge reaches the tap only after.
constexpr std::int64_t kBuildTimeoutNs = 2000 * static_cast<std::int64_t>(kNanosecondsPerMs);
// The filter goes once nothing has played on the tap for this long.
constexpr std::uint64_t kIdleAfterNs = 2000 * kNanosecondsPerMs;
// While idle the render routine is called this often with nothing to render.
constexpr std::uint64_t kIdleHeartbeatNs = 1000 * kNanosecondsPerMs;

const std::vector<std::string> kChannels{PipewireBridgeFilter::kChannelNames.begin(),
                                         PipewireBridgeFilter::kChannelNames.end()};

}  // namespace

class PipewireCarrier::LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }

 private:
  pw_thread_loop* loop_;
};

PipewireCarrier::PipewireCarrier(PulseRender render, void* renderContext)
    : render_(render), renderContext_(renderContext) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  loop_ = pw_thread_loop_new(kThreadName, nullptr);
}

PipewireCarrier::~PipewireCarrier() {
  if (!loop_) return;
  {
    LoopLock lock(loop_);
    tearDown();
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    for (spa_source* timer : {idleTimer_, heartbeatTimer_})
      if (timer) pw_loop_destroy_source(loop, timer);
    graph_.reset();
    if (core_) {
      spa_hook_remove(&coreListener_);
      pw_core_disconnect(core_);
    }
  }
  pw_thread_loop_stop(loop_);
  if (context_) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

void PipewireCarrier::changed() { pw_thread_loop_signal(loop_, false); }

template <class Done>
bool PipewireCarrier::waitFor(Done done) {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, kBuildTimeoutNs);
  while (!done()) {
    if (broken_ || pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) return done();
  }
  return true;
}

bool PipewireCarrier::start(const std::string& remote, const std::string& tapSink, const std::string& sink,
                            const std::string& ownerProperty, const std::string& owner) {
  if (!loop_ || !render_) return false;
  tapSink_ = tapSink;
  sink_ = sink;
  ownerProperty_ = ownerProperty;
  owner_ = owner;
  if (pw_thread_loop_start(loop_) < 0) return false;
  LoopLock lock(loop_);
  pw_loop* loop = pw_thread_loop_get_loop(loop_);
  context_ = pw_context_new(loop, pw_properties_new(PW_KEY_APP_NAME, kApplicationName, nullptr), 0);
  if (!context_) return false;
  pw_properties* connection = pw_properties_new(nullptr, nullptr);
  if (!remote.empty()) pw_properties_set(connection, PW_KEY_REMOTE_NAME, remote.c_str());
  core_ = pw_context_connect(context_, connection, 0);
  if (!core_) return false;
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &PipewireCarrier::onCoreError;
    return e;
  }();
  pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
  graph_ = std::make_unique<PipewireGraph>(core_, [this] { changed(); });
  idleTimer_ = pw_loop_add_timer(loop, &PipewireCarrier::onIdleTimer, this);
  heartbeatTimer_ = pw_loop_add_timer(loop, &PipewireCarrier::onHeartbeat, this);
  if (!idleTimer_ || !heartbeatTimer_) return false;
  stats_ = MonitorPlaybackStats{};
  stats_.rate = PulseMonitorPlayback::kRate;
  return build();
}

int PipewireCarrier::onDataThread(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* data) {
  auto* self = static_cast<PipewireCarrier*>(data);
  // A loop whose thread has not started runs this on the caller's thread, which stays as it is;
  // the next build asks again.
  if (!pw_data_loop_in_thread(pw_context_get_data_loop(self->context_))) return 0;
  self->dataThreadSetUp_ = true;
  pthread_setname_np(pthread_self(), kDataThreadName);
  self->realtime_ = makeCurrentThreadRealtime(kDataThreadPriority);
  return 0;
}

void PipewireCarrier::onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
  auto* self = static_cast<PipewireCarrier*>(data);
  // The connection itself failed (the server went away); errors of single objects are seen by
  // their owners.
  if (id == PW_ID_CORE && res == -EPIPE) self->broken_ = true;
  self->changed();
}

bool PipewireCarrier::build() {
  filter_ = std::make_unique<PipewireBridgeFilter>(core_, ownerProperty_, owner_, render_, renderContext_,
                                                   [this] { changed(); });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const bool found = waitFor([&] {
    if (filter_->failed()) return true;
    const std::uint32_t self = filter_->nodeId();
    const auto tap = graph_->sinkNamed(tapSink_, ownerProperty_, owner_);
    const auto target = graph_->sinkNamed(sink_);
    if (self == SPA_ID_INVALID || !tap || !target) return false;
    auto in = graph_->channelPairs(*tap, true, self, kChannels);
    auto out = graph_->channelPairs(self, false, *target, kChannels);
    if (in.empty() || out.empty()) return false;
    pairs = std::move(in);
    pairs.insert(pairs.end(), out.begin(), out.end());
    return true;
  });
  if (!found || filter_->failed()) {
    tearDown();
    return false;
  }
  // The data thread runs from the first filter on; asked before the links let it render, until
  // it has been reached on its own thread.
  if (!dataThreadSetUp_) {
    pw_loop_invoke(pw_data_loop_get_loop(pw_context_get_data_loop(context_)), &PipewireCarrier::onDataThread, 0,
                   nullptr, 0, true, this);
  }
  links_ = std::make_unique<PipewireLinks>(core_, pairs, [this] { changed(); });
  if (!waitFor([&] { return links_->made() || links_->failed(); }) || links_->failed()) {
    tearDown();
    return false;
  }
  return true;
}

void PipewireCarrier::tearDown() {
  links_.reset();
  filter_.reset();
}

bool PipewireCarrier::isRunning() const {
  LoopLock lock(loop_);
  if (!core_ || broken_) return false;
  return stats_.idle || (filter_ && !filter_->failed() && links_ && links_->made() && !links_->failed());
}

MonitorPlaybackStats PipewireCarrier::stats() const {
  LoopLock lock(loop_);
  return stats_;
}

RealtimeGrant PipewireCarrier::realtimeGrant() const {
  LoopLock lock(loop_);
  return realtime_;
}

void PipewireCarrier::setTimer(spa_source* timer, std::uint64_t delayNs, std::uint64_t intervalNs) {
  const auto toTimespec = [](std::uint64_t ns) {
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  };
  timespec value = toTimespec(delayNs);
  timespec interval = toTimespec(intervalNs);
  pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer, &value, &interval, false);
}

void PipewireCarrier::setIdle(bool idle) {
  LoopLock lock(loop_);
  if (!core_ || broken_) return;
  // Idling waits until nothing has played for a while: a stream that is moved or between two
  // tracks looks paused for a moment, and the tail of the last sound is still in the graph.
  if (idle) {
    if (!stats_.idle && !idlePending_) setTimer(idleTimer_, kIdleAfterNs, 0);
    idlePending_ = !stats_.idle;
    return;
  }
  idlePending_ = false;
  setTimer(idleTimer_, 0, 0);
  if (!stats_.idle) return;
  setTimer(heartbeatTimer_, 0, 0);
  stats_.idle = false;
  // The sound that woke the bridge is moved onto the tap once this returns.
  if (!build()) broken_ = true;
}

void PipewireCarrier::onIdleTimer(void* data, std::uint64_t) { static_cast<PipewireCarrier*>(data)->enterIdle(); }

void PipewireCarrier::enterIdle() {
  idlePending_ = false;
  if (stats_.idle) return;
  stats_.idle = true;
  ++stats_.idlePeriods;
  tearDown();
  setTimer(heartbeatTimer_, kIdleHeartbeatNs, kIdleHeartbeatNs);
}

void PipewireCarrier::onHeartbeat(void* data, std::uint64_t) {
  auto* self = static_cast<PipewireCarrier*>(data);
  if (self->stats_.idle) self->render_(self->renderContext_, nullptr, nullptr, 0, PipewireBridgeFilter::kChannels);
}

}  // namespace quorrel::linux_backend
