/*
 * Mirrors the ports and Audio/Sink nodes of a PipeWire registry in two maps keyed by global id,
 * and answers lookups from those maps alone. Registry events fill and prune them; a sink is also
 * bound, and its full properties follow in a later info event, so it can be known by name before
 * it can be matched by property. Additions, property updates and removals end in the changed
 * callback, the moment to repeat a lookup that came back empty.
 */
#include "platform/linux/audio/pipewire_graph.h"

#include <charconv>
#include <cstring>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kSinkClass = "Audio/Sink";

std::string lookup(const spa_dict* props, const char* key) {
  const char* value = props ? spa_dict_lookup(props, key) : nullptr;
  return value ? value : "";
}

std::optional<std::uint32_t> parseId(const std::string& text) {
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be a number that fits 32 bits: "42" gives 42, while "42a", "-1" and
  // "4294967296" give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

}  // namespace

PipewireGraph::PipewireGraph(pw_core* core, Changed changed) : changed_(std::move(changed)) {
  // Static because the listener keeps a pointer to this table, not a copy of it.
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &PipewireGraph::onGlobal;
    e.global_remove = &PipewireGraph::onGlobalRemove;
    return e;
  }();
  registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (registry_) pw_registry_add_listener(registry_, &registryListener_, &events, this);
}

PipewireGraph::~PipewireGraph() {
  for (auto& [id, sink] : sinks_) dropSink(*sink);
  if (!registry_) return;
  spa_hook_remove(&registryListener_);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
}

// Unhooks before destroying, as the listener sits inside the Sink and must not stay in the proxy's
// list. The null check covers a failed bind.
void PipewireGraph::dropSink(Sink& sink) {
  if (!sink.proxy) return;
  spa_hook_remove(&sink.listener);
  pw_proxy_destroy(sink.proxy);
  sink.proxy = nullptr;
}

void PipewireGraph::onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                             const spa_dict* props) {
  auto* self = static_cast<PipewireGraph*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
    const auto node = parseId(lookup(props, PW_KEY_NODE_ID));
    if (!node) return;
    self->ports_[id] = Port{*node, lookup(props, PW_KEY_PORT_DIRECTION) == "out",
                            lookup(props, PW_KEY_PORT_MONITOR) == "true", lookup(props, PW_KEY_AUDIO_CHANNEL)};
  } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && lookup(props, PW_KEY_MEDIA_CLASS) == kSinkClass) {
    static const pw_node_events nodeEvents = [] {
      pw_node_events e{};
      e.version = PW_VERSION_NODE_EVENTS;
      e.info = &PipewireGraph::onNodeInfo;
      return e;
    }();
    auto sink = std::make_unique<Sink>();
    sink->graph = self;
    sink->name = lookup(props, PW_KEY_NODE_NAME);
    sink->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    // The listener gets the Sink's heap address, which stays the same when the unique_ptr moves
    // into the map.
    if (sink->proxy) pw_node_add_listener(reinterpret_cast<pw_node*>(sink->proxy), &sink->listener, &nodeEvents, sink.get());
    self->sinks_[id] = std::move(sink);
  } else {
    return;
  }
  if (self->changed_) self->changed_();
}

void PipewireGraph::onNodeInfo(void* data, const pw_node_info* info) {
  auto* sink = static_cast<Sink*>(data);
  // Info events also report other changes, such as the node's state; those leave the stored
  // properties alone.
  if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS) || !info->props) return;
  // Cleared first so that a key absent from the new set does not linger.
  sink->properties.clear();
  const spa_dict_item* item = nullptr;
  spa_dict_for_each(item, info->props) sink->properties[item->key] = item->value ? item->value : "";
  sink->infoKnown = true;
  if (sink->graph->changed_) sink->graph->changed_();
}

// The event gives only an id, not its type, so both maps are tried.
void PipewireGraph::onGlobalRemove(void* data, std::uint32_t id) {
  auto* self = static_cast<PipewireGraph*>(data);
  self->ports_.erase(id);
  if (auto it = self->sinks_.find(id); it != self->sinks_.end()) {
    self->dropSink(*it->second);
    self->sinks_.erase(it);
  }
  if (self->changed_) self->changed_();
}

std::optional<std::uint32_t> PipewireGraph::sinkNamed(const std::string& name, const std::string& key,
                                                      const std::string& value) const {
  std::optional<std::uint32_t> found;
  for (const auto& [id, sink] : sinks_) {
    if (sink->name != name) continue;
    if (!key.empty()) {
      // A sink of this name with unread properties might fit too, so the answer stays open even if
      // another has already matched.
      if (!sink->infoKnown) return std::nullopt;
      const auto property = sink->properties.find(key);
      if (property == sink->properties.end() || property->second != value) continue;
    }
    if (found) return std::nullopt;
    found = id;
  }
  return found;
}

// Returns the lowest matching id, since the map is ordered.
std::optional<std::uint32_t> PipewireGraph::portOf(std::uint32_t node, bool output, bool monitor,
                                                   const std::string& channel) const {
  for (const auto& [id, port] : ports_) {
    if (port.node == node && port.output == output && port.monitor == monitor && port.channel == channel) return id;
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> PipewireGraph::channelPairs(
    std::uint32_t from, bool fromMonitor, std::uint32_t to, const std::vector<std::string>& channels) const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const std::string& channel : channels) {
    const auto out = portOf(from, true, fromMonitor, channel);
    const auto in = portOf(to, false, false, channel);
    // All or nothing: with FL and FR asked for and only FL present on both sides, the result is
    // empty, not one pair.
    if (!out || !in) return {};
    pairs.emplace_back(*out, *in);
  }
  return pairs;
}

}  // namespace quorrel::linux_backend
