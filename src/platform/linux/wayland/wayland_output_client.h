#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/wayland/wayland_outputs.h"

struct wl_callback;
struct wl_display;
struct wl_registry;
struct zwlr_gamma_control_manager_v1;

namespace quorrel::linux_backend {

// One client connection to a Wayland compositor for its outputs and their gamma tables. The
// connection's events are read and dispatched on a thread of its own; the calls below may come
// from any thread and never read the socket themselves. A request that needs the compositor's
// answer waits for a round trip of at most `kRoundTripTimeout`, as an X client waits for a sync.
//
// Gamma: one zwlr_gamma_control_v1 per output, made when the output is first dimmed and
// destroyed when it is released. The compositor restores an output's own table when its
// control or the whole connection ends, so neither a quit nor a crash needs a record of the
// original table here. A compositor gives an output's control to one client at a time: a
// control it ends or refuses (failed: another program holds the colours, or the output has
// none) is asked for again when the output is announced anew, or on a later request once
// `kGammaRetryInterval` has passed.
class WaylandOutputClient {
 public:
  // Told on the connection's thread, after the constructor has returned.
  struct Handlers {
    // An output's first complete description arrived.
    std::function<void(std::uint32_t output)> added;
    // A known output changed its mode, position, scale or names.
    std::function<void(std::uint32_t output)> changed;
    std::function<void(std::uint32_t output)> removed;
    // The compositor ended a gamma control that held a table of ours (failed event): the
    // output shows its own colours again.
    std::function<void(std::uint32_t output)> gammaLost;
  };

  // Connects to `display` (a socket name in $XDG_RUNTIME_DIR or an absolute path; empty means
  // $WAYLAND_DISPLAY) and waits, at most two round-trip timeouts, for the connection's thread
  // to read the outputs the compositor has. Not connected when they do not come.
  WaylandOutputClient(const std::string& display, Handlers handlers);
  ~WaylandOutputClient();
  WaylandOutputClient(const WaylandOutputClient&) = delete;
  WaylandOutputClient& operator=(const WaylandOutputClient&) = delete;

  bool isConnected() const;
  // Whether the registry offered a global of this interface at start or since.
  bool offersGlobal(const std::string& interface) const;
  // The outputs whose description is complete, in the order the compositor announced them.
  std::vector<WaylandOutput> outputs() const;
  std::optional<WaylandOutput> output(std::uint32_t id) const;

  // The entries per channel of the output's gamma table: the output's control is made when it
  // has none; nullopt when there is no gamma-control manager, the output is unknown, its
  // control failed (then `isGammaRefused`), or the compositor did not answer.
  std::optional<std::size_t> gammaSize(std::uint32_t output);
  // Whether the compositor refused or ended the output's last control (failed) and no control
  // has been granted since.
  bool isGammaRefused(std::uint32_t output) const;
  // Hands the output's control a table of three ramps of its gamma size (red, then green, then
  // blue). True only when the control exists, the size fits, the request was sent and no
  // failed event came back by the end of a round trip after it.
  bool setGamma(std::uint32_t output, std::span<const std::uint16_t> table);
  // Destroys the output's gamma control, so that the compositor restores its own table.
  void releaseGamma(std::uint32_t output);
  void releaseAllGamma();

  static constexpr std::chrono::milliseconds kRoundTripTimeout{1000};
  // After a failed control, the shortest time before a request asks for a new one.
  static constexpr std::chrono::seconds kGammaRetryInterval{2};

 private:
  struct Gamma;
  struct RoundTrip;

  // Events of the registry and the outputs. Hold `mutex_` (the dispatch does).
  void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
  void removeGlobal(std::uint32_t name);
  void outputDone(const WaylandOutputs::Output& output, bool first);
  void outputRemoved(const WaylandOutputs::Output& output);
  void gammaFailed(Gamma& gamma);
  // Sends what is queued and waits for the compositor to answer everything sent before.
  // Releases `lock` while it waits. False when the connection broke or the answer is late.
  bool roundTrip(std::unique_lock<std::mutex>& lock);
  // The output's gamma state; null when none was asked for, or the output is unknown.
  Gamma* findGamma(std::uint32_t id);
  const Gamma* findGamma(std::uint32_t id) const;
  // The output's gamma state, made when first asked for; null for an unknown output.
  Gamma* gammaOf(std::uint32_t id);
  void destroyGammaControl(Gamma& gamma);
  // Asks for one of the round trips that bring the first state. Holds `mutex_`.
  void startTrip();
  void run();

  Handlers handlers_;
  wl_display* display_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  wl_registry* registry_ = nullptr;
  zwlr_gamma_control_manager_v1* gammaManager_ = nullptr;
  std::uint32_t gammaManagerName_ = 0;
  std::set<std::string> globals_;
  WaylandOutputs outputs_;
  // By the output's registry name; an entry lives as long as its output.
  std::map<std::uint32_t, std::unique_ptr<Gamma>> gamma_;
  // Whether the first state is in and the handlers are told (not before).
  bool announcing_ = false;
  int startTripsLeft_ = 0;
  wl_callback* startCallback_ = nullptr;
  bool broken_ = false;
  int stopEvent_ = -1;
  std::thread thread_;
};

}  // namespace quorrel::linux_backend
