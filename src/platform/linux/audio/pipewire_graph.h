#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorrel::linux_backend {

// The nodes and ports of a PipeWire graph as its registry announces them, kept up to date on
// the loop thread. Sinks are bound, so that their full properties (the owner mark of a tap of
// ours is not among the announced ones) can be asked for. Lives on the loop of `core`: every
// method runs on its thread or with its thread loop locked.
class PipewireGraph {
 public:
  // Called on the loop thread after each change.
  using Changed = std::function<void()>;

  PipewireGraph(pw_core* core, Changed changed);
  ~PipewireGraph();
  PipewireGraph(const PipewireGraph&) = delete;
  PipewireGraph& operator=(const PipewireGraph&) = delete;

  // The sink named `name` whose property `key` is `value` (an empty `key` asks for none); nullopt
  // unless exactly one sink fits, so that another's node of the same name is never taken.
  std::optional<std::uint32_t> sinkNamed(const std::string& name, const std::string& key = {},
                                         const std::string& value = {}) const;
  // Pairs of an output port of `from` and an input port of `to` that carry the same channel,
  // one per channel of `channels`: `from`'s monitor ports when `fromMonitor`. Empty until every
  // channel has both ports.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> channelPairs(std::uint32_t from, bool fromMonitor,
                                                                    std::uint32_t to,
                                                                    const std::vector<std::string>& channels) const;

 private:
  struct Port {
    std::uint32_t node = 0;
    bool output = false;
    bool monitor = false;
    std::string channel;
  };
  struct Sink {
    PipewireGraph* graph = nullptr;
    std::string name;
    // Bound to read the full properties; they are known once `info` has arrived.
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    bool infoKnown = false;
    std::map<std::string, std::string> properties;
  };

  static void onGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                       std::uint32_t version, const spa_dict* props);
  static void onGlobalRemove(void* data, std::uint32_t id);
  static void onNodeInfo(void* data, const pw_node_info* info);
  std::optional<std::uint32_t> portOf(std::uint32_t node, bool output, bool monitor, const std::string& channel) const;
  void dropSink(Sink& sink);

  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  Changed changed_;
  std::map<std::uint32_t, Port> ports_;
  std::map<std::uint32_t, std::unique_ptr<Sink>> sinks_;
};

}  // namespace quorrel::linux_backend
