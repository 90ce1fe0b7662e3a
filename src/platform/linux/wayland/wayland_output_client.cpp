#include "platform/linux/wayland/wayland_output_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wayland-client.h>

#include "platform/linux/wayland/gamma_table_file.h"
#include "wlr-gamma-control-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace quorrel::linux_backend {

namespace {

// The newest versions of the interfaces this client speaks.
constexpr std::uint32_t kOutputVersion = 4;
constexpr std::uint32_t kXdgOutputManagerVersion = 3;
constexpr std::uint32_t kGammaManagerVersion = 1;
// wl_output.release exists from version 3.
constexpr std::uint32_t kOutputReleaseVersion = 3;
// The first state needs a round trip for the globals and one for the outputs' descriptions
// (xdg-output objects are made for outputs announced before their manager).
constexpr int kStartRoundTrips = 2;

}  // namespace

struct WaylandOutputClient::Output {
  WaylandOutputClient* client = nullptr;
  wl_output* proxy = nullptr;
  std::uint32_t version = 0;
  zxdg_output_v1* xdg = nullptr;
  WaylandOutput facts;
  // The first wl_output.done arrived.
  bool complete = false;
  zwlr_gamma_control_v1* gamma = nullptr;
  std::size_t gammaSize = 0;
  // The control failed: the output takes no table from this connection.
  bool gammaDead = false;
  // A table of ours was accepted and not released since.
  bool gammaHeld = false;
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
    : handlers_(std::move(handlers)) {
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
    for (auto& [id, output] : outputs_) destroyOutput(*output);
    outputs_.clear();
    // A compositor that never answered leaves the first state's round trip open.
    if (startCallback_) wl_callback_destroy(startCallback_);
    if (gammaManager_) zwlr_gamma_control_manager_v1_destroy(gammaManager_);
    if (xdgOutputManager_) zxdg_output_manager_v1_destroy(xdgOutputManager_);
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
  for (const auto& [id, output] : outputs_) {
    if (output->complete) list.push_back(output->facts);
  }
  return list;
}

std::optional<WaylandOutput> WaylandOutputClient::output(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const Output* found = find(id);
  if (!found || !found->complete) return std::nullopt;
  return found->facts;
}

WaylandOutputClient::Output* WaylandOutputClient::find(std::uint32_t id) const {
  const auto it = outputs_.find(id);
  return it == outputs_.end() ? nullptr : it->second.get();
}

void WaylandOutputClient::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
  globals_.insert(interface);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    static const wl_output_listener listener{
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t transform) {
          auto& o = self<Output>(data);
          o.facts.x = x;
          o.facts.y = y;
          o.facts.transform = transform;
        },
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
          if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
          auto& o = self<Output>(data);
          o.facts.modeWidth = width;
          o.facts.modeHeight = height;
        },
        [](void* data, wl_output*) {
          auto& o = self<Output>(data);
          o.client->outputDone(o);
        },
        [](void* data, wl_output*, std::int32_t factor) { self<Output>(data).facts.scale = factor; },
        [](void* data, wl_output*, const char* name) {
          if (name) self<Output>(data).facts.name = name;
        },
        [](void* data, wl_output*, const char* description) {
          if (description) self<Output>(data).facts.description = description;
        }};
    auto output = std::make_unique<Output>();
    output->client = this;
    output->version = std::min(version, kOutputVersion);
    output->facts.id = name;
    output->proxy = static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, output->version));
    wl_output_add_listener(output->proxy, &listener, output.get());
    if (xdgOutputManager_) bindXdgOutput(*output);
    outputs_.emplace(name, std::move(output));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !xdgOutputManager_) {
    xdgOutputManager_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry_, name, &zxdg_output_manager_v1_interface, std::min(version, kXdgOutputManagerVersion)));
    for (auto& [id, output] : outputs_) bindXdgOutput(*output);
  } else if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0 && !gammaManager_) {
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
  const auto it = outputs_.find(name);
  if (it == outputs_.end()) return;
  const bool announced = it->second->complete;
  destroyOutput(*it->second);
  outputs_.erase(it);
  if (announced && announcing_ && handlers_.removed) handlers_.removed(name);
}

void WaylandOutputClient::bindXdgOutput(Output& output) {
  if (output.xdg) return;
  static const zxdg_output_v1_listener listener{
      [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto& o = self<Output>(data);
        if (!o.facts.logical) o.facts.logical.emplace();
        o.facts.logical->x = x;
        o.facts.logical->y = y;
      },
      [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        auto& o = self<Output>(data);
        if (!o.facts.logical) o.facts.logical.emplace();
        o.facts.logical->width = width;
        o.facts.logical->height = height;
      },
      // Before version 3 the xdg-output's own done closes its part of a change.
      [](void* data, zxdg_output_v1*) {
        auto& o = self<Output>(data);
        if (o.complete) o.client->outputDone(o);
      },
      [](void* data, zxdg_output_v1*, const char* name) {
        auto& o = self<Output>(data);
        // wl_output version 4 names the output itself; its name wins.
        if (o.version < 4 && name) o.facts.name = name;
      },
      [](void* data, zxdg_output_v1*, const char* description) {
        auto& o = self<Output>(data);
        if (o.version < 4 && description) o.facts.description = description;
      }};
  output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager_, output.proxy);
  zxdg_output_v1_add_listener(output.xdg, &listener, &output);
}

void WaylandOutputClient::destroyGammaControl(Output& output) {
  if (output.gamma) zwlr_gamma_control_v1_destroy(output.gamma);
  output.gamma = nullptr;
  output.gammaSize = 0;
  output.gammaHeld = false;
}

void WaylandOutputClient::destroyOutput(Output& output) {
  destroyGammaControl(output);
  if (output.xdg) zxdg_output_v1_destroy(output.xdg);
  output.xdg = nullptr;
  if (output.proxy) {
    if (output.version >= kOutputReleaseVersion) {
      wl_output_release(output.proxy);
    } else {
      wl_output_destroy(output.proxy);
    }
  }
  output.proxy = nullptr;
}

void WaylandOutputClient::outputDone(Output& output) {
  const bool first = !output.complete;
  output.complete = true;
  if (!announcing_) return;
  const auto& handler = first ? handlers_.added : handlers_.changed;
  if (handler) handler(output.facts.id);
}

void WaylandOutputClient::gammaFailed(Output& output) {
  const bool held = output.gammaHeld;
  destroyGammaControl(output);
  output.gammaDead = true;
  answered_.notify_all();
  if (held && announcing_ && handlers_.gammaLost) handlers_.gammaLost(output.facts.id);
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
  Output* output = find(id);
  if (!output || !gammaManager_ || output->gammaDead) return std::nullopt;
  if (!output->gamma) {
    static const zwlr_gamma_control_v1_listener listener{
        [](void* data, zwlr_gamma_control_v1*, std::uint32_t size) { self<Output>(data).gammaSize = size; },
        [](void* data, zwlr_gamma_control_v1*) {
          auto& o = self<Output>(data);
          o.client->gammaFailed(o);
        }};
    output->gamma = zwlr_gamma_control_manager_v1_get_gamma_control(gammaManager_, output->proxy);
    zwlr_gamma_control_v1_add_listener(output->gamma, &listener, output);
    // The compositor sends the size (or failed) at once; a round trip brings either.
    if (!roundTrip(lock)) return std::nullopt;
    // The output may have gone while the lock was released.
    output = find(id);
    if (!output || !output->gamma) return std::nullopt;
  }
  if (output->gammaSize == 0) return std::nullopt;
  return output->gammaSize;
}

bool WaylandOutputClient::setGamma(std::uint32_t id, std::span<const std::uint16_t> table) {
  std::unique_lock lock(mutex_);
  Output* output = find(id);
  if (!output || !output->gamma || output->gammaSize == 0 || table.size() != output->gammaSize * 3) return false;
  const int file = makeGammaTableFile(table);
  if (file < 0) return false;
  // The request carries a duplicate of the descriptor; ours is closed at once.
  zwlr_gamma_control_v1_set_gamma(output->gamma, file);
  close(file);
  // A table the compositor refuses comes back as a failed event, which the round trip brings.
  if (!roundTrip(lock)) return false;
  output = find(id);
  if (!output || !output->gamma) return false;
  output->gammaHeld = true;
  return true;
}

void WaylandOutputClient::releaseGamma(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  if (Output* output = find(id)) destroyGammaControl(*output);
  if (display_ && !broken_) wl_display_flush(display_);
}

void WaylandOutputClient::releaseAllGamma() {
  std::lock_guard lock(mutex_);
  for (auto& [id, output] : outputs_) destroyGammaControl(*output);
  if (display_ && !broken_) wl_display_flush(display_);
}

}  // namespace quorrel::linux_backend
