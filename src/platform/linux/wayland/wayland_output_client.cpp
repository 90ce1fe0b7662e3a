#include "platform/linux/wayland/wayland_output_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <wayland-client.h>

#include "platform/linux/wayland/gamma_table_file.h"
#include "wlr-gamma-control-unstable-v1-client-protocol.h"

namespace quorrel::linux_backend {

namespace {

// The newest version of the gamma-control manager this client speaks.
constexpr std::uint32_t kGammaManagerVersion = 1;
// The first state needs a round trip for the globals and one for the outputs' descriptions
// (xdg-output objects are made for outputs announced before their manager).
constexpr int kStartRoundTrips = 2;

}  // namespace

struct WaylandOutputClient::Gamma {
  WaylandOutputClient* client = nullptr;
  std::uint32_t output = 0;
  zwlr_gamma_control_v1* control = nullptr;
  std::size_t size = 0;
  // When the last control failed; unset once a control was granted, or the output was
  // announced anew.
  std::optional<std::chrono::steady_clock::time_point> failedAt;
  // A table of ours was accepted and not released since.
  bool held = false;
};

struct WaylandOutputClient::RoundTrip {
  WaylandOutputClient* client = nullptr;
  wl_callback* callback = nullptr;
  bool done = false;
};

namespace {

template <class T>
T& self(void* data) {
  return *static_cast<T*>(data);
}

}  // namespace

WaylandOutputClient::WaylandOutputClient(const std::string& display, Handlers handlers)
    : handlers_(std::move(handlers)),
      outputs_({[this](const WaylandOutputs::Output& output, bool first) { outputDone(output, first); },
                [this](const WaylandOutputs::Output& output) { outputRemoved(output); }}) {
  display_ = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (!display_) return;
  stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  static const wl_registry_listener registryListener{
      [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        self<WaylandOutputClient>(data).addGlobal(name, interface, version);
      },
      [](void* data, wl_registry*, std::uint32_t name) { self<WaylandOutputClient>(data).removeGlobal(name); }};
  if (stopEvent_ < 0) {
    broken_ = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
  }
  // The event thread reads the first state; the constructor returns once it has.
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  answered_.wait_for(lock, kRoundTripTimeout * kStartRoundTrips, [this] { return announcing_ || broken_; });
  if (!announcing_) broken_ = true;
}

WaylandOutputClient::~WaylandOutputClient() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(stopEvent_, &one, sizeof one);
    thread_.join();
  }
  if (stopEvent_ >= 0) close(stopEvent_);
  if (!display_) return;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, gamma] : gamma_) destroyGammaControl(*gamma);
    gamma_.clear();
    outputs_.release();
    // A compositor that never answered leaves the first state's round trip open.
    if (startCallback_) wl_callback_destroy(startCallback_);
    if (gammaManager_) zwlr_gamma_control_manager_v1_destroy(gammaManager_);
    if (registry_) wl_registry_destroy(registry_);
  }
  // Ending the connection ends every gamma control: the compositor restores the tables.
  wl_display_disconnect(display_);
}

void WaylandOutputClient::startTrip() {
  static const wl_callback_listener listener{[](void* data, wl_callback* callback, std::uint32_t) {
    auto& client = self<WaylandOutputClient>(data);
    wl_callback_destroy(callback);
    client.startCallback_ = nullptr;
    if (--client.startTripsLeft_ > 0) {
      client.startTrip();
      return;
    }
    // The constructor may have given up waiting.
    client.announcing_ = !client.broken_;
    client.answered_.notify_all();
  }};
  startCallback_ = wl_display_sync(display_);
  wl_callback_add_listener(startCallback_, &listener, this);
}

void WaylandOutputClient::run() {
  {
    std::lock_guard lock(mutex_);
    startTripsLeft_ = kStartRoundTrips;
    startTrip();
  }
  const int fd = wl_display_get_fd(display_);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    }
    wl_display_flush(display_);
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      wl_display_cancel_read(display_);
      continue;
    }
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      wl_display_cancel_read(display_);
      return;
    }
    bool read = true;
    if ((fds[0].revents & POLLIN) != 0) {
      read = wl_display_read_events(display_) == 0;
    } else {
      wl_display_cancel_read(display_);
      read = (fds[0].revents & (POLLERR | POLLHUP)) == 0;
    }
    std::lock_guard lock(mutex_);
    if (!read || wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_) != 0) {
      broken_ = true;
      answered_.notify_all();
      return;
    }
  }
}

bool WaylandOutputClient::isConnected() const {
  std::lock_guard lock(mutex_);
  return display_ && !broken_;
}

bool WaylandOutputClient::offersGlobal(const std::string& interface) const {
  std::lock_guard lock(mutex_);
  return globals_.count(interface) != 0;
}

std::vector<WaylandOutput> WaylandOutputClient::outputs() const {
  std::lock_guard lock(mutex_);
  std::vector<WaylandOutput> list;
  for (const WaylandOutputs::Output* output : outputs_.all()) {
    if (output->complete) list.push_back(output->facts);
  }
  return list;
}

std::optional<WaylandOutput> WaylandOutputClient::output(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const WaylandOutputs::Output* found = outputs_.find(id);
  if (!found || !found->complete) return std::nullopt;
  return found->facts;
}

WaylandOutputClient::Gamma* WaylandOutputClient::findGamma(std::uint32_t id) {
  const auto it = gamma_.find(id);
  return it == gamma_.end() ? nullptr : it->second.get();
}

const WaylandOutputClient::Gamma* WaylandOutputClient::findGamma(std::uint32_t id) const {
  const auto it = gamma_.find(id);
  return it == gamma_.end() ? nullptr : it->second.get();
}

bool WaylandOutputClient::isGammaRefused(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const Gamma* gamma = findGamma(id);
  return gamma && gamma->failedAt.has_value();
}

WaylandOutputClient::Gamma* WaylandOutputClient::gammaOf(std::uint32_t id) {
  if (!outputs_.find(id)) return nullptr;
  auto& gamma = gamma_[id];
  if (!gamma) {
    gamma = std::make_unique<Gamma>();
    gamma->client = this;
    gamma->output = id;
  }
  return gamma.get();
}

void WaylandOutputClient::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
  globals_.insert(interface);
  if (outputs_.addGlobal(registry_, name, interface, version)) return;
  if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0 && !gammaManager_) {
    gammaManagerName_ = name;
    gammaManager_ = static_cast<zwlr_gamma_control_manager_v1*>(
        wl_registry_bind(registry_, name, &zwlr_gamma_control_manager_v1_interface, kGammaManagerVersion));
  }
}

void WaylandOutputClient::removeGlobal(std::uint32_t name) {
  if (name == gammaManagerName_ && gammaManager_) {
    // The controls made by it stay valid until they are destroyed; new ones cannot be made.
    zwlr_gamma_control_manager_v1_destroy(gammaManager_);
    gammaManager_ = nullptr;
    return;
  }
  outputs_.removeGlobal(name);
}

void WaylandOutputClient::outputDone(const WaylandOutputs::Output& output, bool first) {
  // Announced anew: what holds its colours may have changed, so the next request asks at once.
  if (Gamma* gamma = findGamma(output.facts.id)) gamma->failedAt.reset();
  if (!announcing_) return;
  const auto& handler = first ? handlers_.added : handlers_.changed;
  if (handler) handler(output.facts.id);
}

void WaylandOutputClient::outputRemoved(const WaylandOutputs::Output& output) {
  const std::uint32_t id = output.facts.id;
  if (const auto it = gamma_.find(id); it != gamma_.end()) {
    destroyGammaControl(*it->second);
    gamma_.erase(it);
  }
  if (output.complete && announcing_ && handlers_.removed) handlers_.removed(id);
}

void WaylandOutputClient::destroyGammaControl(Gamma& gamma) {
  if (gamma.control) zwlr_gamma_control_v1_destroy(gamma.control);
  gamma.control = nullptr;
  gamma.size = 0;
  gamma.held = false;
}

void WaylandOutputClient::gammaFailed(Gamma& gamma) {
  const bool held = gamma.held;
  destroyGammaControl(gamma);
  gamma.failedAt = std::chrono::steady_clock::now();
  answered_.notify_all();
  if (held && announcing_ && handlers_.gammaLost) handlers_.gammaLost(gamma.output);
}

// --- requests --------------------------------------------------------------------------------

bool WaylandOutputClient::roundTrip(std::unique_lock<std::mutex>& lock) {
  if (!display_ || broken_) return false;
  static const wl_callback_listener listener{[](void* data, wl_callback* callback, std::uint32_t) {
    auto& trip = self<RoundTrip>(data);
    wl_callback_destroy(callback);
    trip.callback = nullptr;
    trip.done = true;
    trip.client->answered_.notify_all();
  }};
  RoundTrip trip{this, wl_display_sync(display_), false};
  // The listener is in place before the event thread can dispatch the answer: that takes the lock.
  wl_callback_add_listener(trip.callback, &listener, &trip);
  // The event thread runs while the connection holds, and reads the answer.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    broken_ = true;
  } else {
    answered_.wait_for(lock, kRoundTripTimeout, [&] { return trip.done || broken_; });
  }
  if (trip.callback) wl_callback_destroy(trip.callback);
  return trip.done;
}

std::optional<std::size_t> WaylandOutputClient::gammaSize(std::uint32_t id) {
  std::unique_lock lock(mutex_);
  if (!gammaManager_) return std::nullopt;
  Gamma* gamma = gammaOf(id);
  if (!gamma) return std::nullopt;
  if (!gamma->control && gamma->failedAt &&
      std::chrono::steady_clock::now() - *gamma->failedAt < kGammaRetryInterval) {
    return std::nullopt;
  }
  if (!gamma->control) {
    static const zwlr_gamma_control_v1_listener listener{
        [](void* data, zwlr_gamma_control_v1*, std::uint32_t size) { self<Gamma>(data).size = size; },
        [](void* data, zwlr_gamma_control_v1*) {
          auto& g = self<Gamma>(data);
          g.client->gammaFailed(g);
        }};
    gamma->control = zwlr_gamma_control_manager_v1_get_gamma_control(gammaManager_, outputs_.find(id)->proxy);
    zwlr_gamma_control_v1_add_listener(gamma->control, &listener, gamma);
    // The compositor sends the size (or failed) at once; a round trip brings either.
    if (!roundTrip(lock)) return std::nullopt;
    // The output may have gone while the lock was released.
    gamma = findGamma(id);
    if (!gamma || !gamma->control) return std::nullopt;
    gamma->failedAt.reset();
  }
  if (gamma->size == 0) return std::nullopt;
  return gamma->size;
}

bool WaylandOutputClient::setGamma(std::uint32_t id, std::span<const std::uint16_t> table) {
  std::unique_lock lock(mutex_);
  Gamma* gamma = findGamma(id);
  if (!gamma || !gamma->control || gamma->size == 0 || table.size() != gamma->size * 3) return false;
  const int file = makeGammaTableFile(table);
  if (file < 0) return false;
  // The request carries a duplicate of the descriptor; ours is closed at once.
  zwlr_gamma_control_v1_set_gamma(gamma->control, file);
  close(file);
  // A table the compositor refuses comes back as a failed event, which the round trip brings.
  if (!roundTrip(lock)) return false;
  gamma = findGamma(id);
  if (!gamma || !gamma->control) return false;
  gamma->held = true;
  return true;
}

void WaylandOutputClient::releaseGamma(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  if (Gamma* gamma = findGamma(id)) destroyGammaControl(*gamma);
  if (display_ && !broken_) wl_display_flush(display_);
}

void WaylandOutputClient::releaseAllGamma() {
  std::lock_guard lock(mutex_);
  for (auto& [id, gamma] : gamma_) destroyGammaControl(*gamma);
  if (display_ && !broken_) wl_display_flush(display_);
}

}  // namespace quorrel::linux_backend
