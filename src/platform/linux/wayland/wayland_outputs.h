#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;

namespace quorrel::linux_backend {

// What the compositor says about one output.
struct WaylandOutput {
  // The output's registry name: stable while the output exists, never reused for another.
  std::uint32_t id = 0;
  // The connector's name ("DP-1") from wl_output version 4, or from xdg-output on older
  // compositors; empty when neither names it.
  std::string name;
  std::string description;
  // The current mode in the hardware's pixels, before any rotation.
  std::int32_t modeWidth = 0;
  std::int32_t modeHeight = 0;
  // The wl_output transform (0 to 7); the odd ones turn the output by 90 or 270 degrees.
  std::int32_t transform = 0;
  std::int32_t scale = 1;
  // The position in the compositor's global space as wl_output reports it.
  std::int32_t x = 0;
  std::int32_t y = 0;
  // The output's place in the compositor's logical space (xdg-output); absent without it.
  struct Logical {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  std::optional<Logical> logical;
};

// The outputs one registry offers: binds each wl_output and the xdg-output manager, keeps every
// output's description up to date from their events, and releases the objects when an output's
// global goes. It reads no socket and takes no lock: its calls and handlers run inside its
// owner's dispatch of the connection.
class WaylandOutputs {
 public:
  // One output as far as the compositor has described it.
  struct Output {
    wl_output* proxy = nullptr;
    WaylandOutput facts;
    // The first done event arrived: the description is whole.
    bool complete = false;
  };

  struct Handlers {
    // A description is whole again (a done event); `first` for the output's first one.
    std::function<void(const Output& output, bool first)> done;
    // The output's global went; its objects are released after the handler returns.
    std::function<void(const Output& output)> removed;
  };

  explicit WaylandOutputs(Handlers handlers);
  // Releases what `release()` has not.
  ~WaylandOutputs();
  WaylandOutputs(const WaylandOutputs&) = delete;
  WaylandOutputs& operator=(const WaylandOutputs&) = delete;

  // Binds the global when it is an output or the first xdg-output manager. True when the global
  // is one of those interfaces, bound or not.
  bool addGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  // Forgets the output of this registry name, after telling `removed`.
  void removeGlobal(std::uint32_t name);
  // Releases every output and the manager without telling the handlers. Call it before the
  // connection ends.
  void release();

  // Known by registry name, described in whole or not.
  const Output* find(std::uint32_t id) const;
  // Every known output, in the order the compositor announced them.
  std::vector<const Output*> all() const;

 private:
  struct Tracked;

  void bindXdgOutput(Tracked& output);
  void destroy(Tracked& output);
  void done(Tracked& output);

  Handlers handlers_;
  zxdg_output_manager_v1* xdgOutputManager_ = nullptr;
  // By registry name, which grows with each announcement.
  std::map<std::uint32_t, std::unique_ptr<Tracked>> outputs_;
};

}  // namespace quorrel::linux_backend
