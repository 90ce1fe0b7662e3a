#include "platform/linux/audio/pipewire_registry.h"

#include "platform/linux/audio/tap_names.h"

#include <spa/param/audio/raw.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/utils/json.h>

#include <array>
#include <charconv>
#include <cstring>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kDefaultMetadataName = "default";
// The default sink as the session manager chose it, and the user's choice it starts from.
constexpr const char* kDefaultSinkKey = "default.audio.sink";
constexpr const char* kConfiguredDefaultSinkKey = "default.configured.audio.sink";
constexpr const char* kJsonType = "Spa:String:JSON";

std::string lookup(const spa_dict* props, const char* key) {
  const char* value = props ? spa_dict_lookup(props, key) : nullptr;
  return value ? value : "";
}

template <class Number>
Number parseNumber(const std::string& text) {
  Number number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

std::optional<std::uint32_t> parseId(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// Sinks, sources (also virtual ones) and streams.
bool isAudioNodeClass(const std::string& mediaClass) {
  return mediaClass.starts_with("Audio/") || mediaClass.starts_with("Stream/");
}

std::string jsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string jsonObjectName(const std::string& json) {
  spa_json outer{};
  spa_json object{};
  spa_json_init(&outer, json.data(), json.size());
  if (spa_json_enter_object(&outer, &object) <= 0) return {};
  std::array<char, 256> key{};
  while (spa_json_get_string(&object, key.data(), key.size()) > 0) {
    if (std::strcmp(key.data(), "name") == 0) {
      std::array<char, 1024> value{};
      return spa_json_get_string(&object, value.data(), value.size()) > 0 ? std::string(value.data()) : std::string();
    }
    const char* skipped = nullptr;
    if (spa_json_next(&object, &skipped) <= 0) break;
  }
  return {};
}

PipewireRegistry::PipewireRegistry(pw_core* core, Changed changed) : changed_(std::move(changed)) {
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &PipewireRegistry::onGlobal;
    e.global_remove = &PipewireRegistry::onGlobalRemove;
    return e;
  }();
  registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (registry_) pw_registry_add_listener(registry_, &registryListener_, &events, this);
}

PipewireRegistry::~PipewireRegistry() {
  for (auto& [id, binding] : nodeBindings_) dropBinding(*binding);
  if (metadata_) {
    spa_hook_remove(&metadataListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata_));
  }
  if (!registry_) return;
  spa_hook_remove(&registryListener_);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
}

void PipewireRegistry::changed() {
  if (changed_) changed_();
}

void PipewireRegistry::dropBinding(Binding& binding) {
  if (!binding.proxy) return;
  spa_hook_remove(&binding.listener);
  pw_proxy_destroy(binding.proxy);
  binding.proxy = nullptr;
}

void PipewireRegistry::onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                const spa_dict* props) {
  auto* self = static_cast<PipewireRegistry*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
    const auto node = parseId(lookup(props, PW_KEY_NODE_ID));
    if (!node) return;
    self->ports_[id] = Port{*node, lookup(props, PW_KEY_PORT_DIRECTION) == "out",
                            lookup(props, PW_KEY_PORT_MONITOR) == "true", lookup(props, PW_KEY_AUDIO_CHANNEL)};
  } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
    const auto out = parseId(lookup(props, PW_KEY_LINK_OUTPUT_NODE));
    const auto outPort = parseId(lookup(props, PW_KEY_LINK_OUTPUT_PORT));
    const auto in = parseId(lookup(props, PW_KEY_LINK_INPUT_NODE));
    if (!out || !in || !outPort) return;
    self->links_[id] = Link{*out, *outPort, *in};
  } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
    if (!isAudioNodeClass(lookup(props, PW_KEY_MEDIA_CLASS))) return;
    self->addNode(id, props);
  } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
    if (self->metadata_ || lookup(props, PW_KEY_METADATA_NAME) != kDefaultMetadataName) return;
    static const pw_metadata_events metadataEvents = [] {
      pw_metadata_events e{};
      e.version = PW_VERSION_METADATA_EVENTS;
      e.property = &PipewireRegistry::onMetadataProperty;
      return e;
    }();
    self->metadata_ =
        static_cast<pw_metadata*>(pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
    if (!self->metadata_) return;
    self->metadataId_ = id;
    pw_metadata_add_listener(self->metadata_, &self->metadataListener_, &metadataEvents, self);
  } else {
    return;
  }
  self->changed();
}

void PipewireRegistry::addNode(std::uint32_t id, const spa_dict* props) {
  PipewireNode node;
  node.id = id;
  node.serial = lookup(props, PW_KEY_OBJECT_SERIAL);
  node.name = lookup(props, PW_KEY_NODE_NAME);
  node.mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
  node.client = parseId(lookup(props, PW_KEY_CLIENT_ID)).value_or(0);
  node.belongsToDevice = !lookup(props, PW_KEY_DEVICE_ID).empty();
  nodes_[id] = std::move(node);

  static const pw_node_events nodeEvents = [] {
    pw_node_events e{};
    e.version = PW_VERSION_NODE_EVENTS;
    e.info = &PipewireRegistry::onNodeInfo;
    e.param = &PipewireRegistry::onNodeParam;
    return e;
  }();
  auto binding = std::make_unique<Binding>();
  binding->registry = this;
  binding->id = id;
  binding->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  if (!binding->proxy) return;
  auto* proxy = reinterpret_cast<pw_node*>(binding->proxy);
  pw_node_add_listener(proxy, &binding->listener, &nodeEvents, binding.get());
  if (nodes_[id].mediaClass == kSinkClass) {
    std::uint32_t props[] = {SPA_PARAM_Props};
    pw_node_subscribe_params(proxy, props, 1);
  }
  nodeBindings_[id] = std::move(binding);
}

void PipewireRegistry::onNodeInfo(void* data, const pw_node_info* info) {
  auto* binding = static_cast<Binding*>(data);
  auto* self = binding->registry;
  auto it = self->nodes_.find(binding->id);
  if (!info || it == self->nodes_.end()) return;
  PipewireNode& node = it->second;
  if (info->change_mask & PW_NODE_CHANGE_MASK_STATE) node.running = info->state == PW_NODE_STATE_RUNNING;
  if (!(info->change_mask & PW_NODE_CHANGE_MASK_PROPS) || !info->props) {
    self->changed();
    return;
  }
  const spa_dict* props = info->props;
  if (auto serial = lookup(props, PW_KEY_OBJECT_SERIAL); !serial.empty()) node.serial = serial;
  node.description = lookup(props, PW_KEY_NODE_DESCRIPTION);
  node.role = lookup(props, PW_KEY_MEDIA_ROLE);
  node.application = lookup(props, PW_KEY_APP_NAME);
  node.tapOwner = parseNumber<long>(lookup(props, kTapOwnerProperty));
  node.processId = parseNumber<long>(lookup(props, PW_KEY_APP_PROCESS_ID));
  node.belongsToDevice = !lookup(props, PW_KEY_DEVICE_ID).empty();
  if (auto client = parseId(lookup(props, PW_KEY_CLIENT_ID))) node.client = *client;
  node.infoKnown = true;
  self->changed();
}

void PipewireRegistry::onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                                   const spa_pod* param) {
  auto* binding = static_cast<Binding*>(data);
  auto* self = binding->registry;
  auto it = self->nodes_.find(binding->id);
  if (id != SPA_PARAM_Props || !param || it == self->nodes_.end() || !spa_pod_is_object(param)) return;
  PipewireNode& node = it->second;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  const spa_pod_prop* prop = nullptr;
  bool read = false;
  SPA_POD_OBJECT_FOREACH(object, prop) {
    if (prop->key == SPA_PROP_channelVolumes) {
      std::array<float, SPA_AUDIO_MAX_CHANNELS> volumes{};
      const std::uint32_t count = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, volumes.data(), volumes.size());
      if (count == 0) continue;
      node.channelVolumes.assign(volumes.begin(), volumes.begin() + count);
      read = true;
    } else if (prop->key == SPA_PROP_mute) {
      bool muted = false;
      if (spa_pod_get_bool(&prop->value, &muted) == 0) node.muted = muted;
    }
  }
  if (!read) return;
  node.propsKnown = true;
  self->changed();
}

int PipewireRegistry::onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char* type,
                                         const char* value) {
  auto* self = static_cast<PipewireRegistry*>(data);
  (void)type;
  if (!key) {
    // Every property of the subject was removed.
    std::erase_if(self->metadataValues_, [&](const auto& entry) { return entry.first.first == subject; });
  } else if (!value) {
    self->metadataValues_.erase({subject, key});
  } else {
    self->metadataValues_[{subject, key}] = value;
  }
  self->changed();
  return 0;
}

void PipewireRegistry::onGlobalRemove(void* data, std::uint32_t id) {
  auto* self = static_cast<PipewireRegistry*>(data);
  self->ports_.erase(id);
  self->links_.erase(id);
  if (auto it = self->nodeBindings_.find(id); it != self->nodeBindings_.end()) {
    self->dropBinding(*it->second);
    self->nodeBindings_.erase(it);
  }
  self->nodes_.erase(id);
  if (self->metadata_ && id == self->metadataId_) {
    spa_hook_remove(&self->metadataListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(self->metadata_));
    self->metadata_ = nullptr;
    self->metadataValues_.clear();
  }
  self->changed();
}

const PipewireNode* PipewireRegistry::node(std::uint32_t id) const {
  const auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

const PipewireNode* PipewireRegistry::sinkNamed(const std::string& name) const {
  const PipewireNode* found = nullptr;
  for (const auto& [id, node] : nodes_) {
    if (node.mediaClass != kSinkClass || node.name != name) continue;
    if (found) return nullptr;
    found = &node;
  }
  return found;
}

std::vector<std::uint32_t> PipewireRegistry::linkedSinksOf(std::uint32_t nodeId) const {
  std::vector<std::uint32_t> sinks;
  for (const auto& [id, link] : links_) {
    if (link.outputNode != nodeId) continue;
    const PipewireNode* peer = node(link.inputNode);
    if (!peer || peer->mediaClass != kSinkClass) continue;
    if (std::find(sinks.begin(), sinks.end(), link.inputNode) == sinks.end()) sinks.push_back(link.inputNode);
  }
  return sinks;
}

bool PipewireRegistry::recordsFromASource(std::uint32_t nodeId) const {
  for (const auto& [id, link] : links_) {
    if (link.inputNode != nodeId) continue;
    const PipewireNode* peer = node(link.outputNode);
    if (peer && peer->mediaClass.starts_with(kSourceClassPrefix)) return true;
  }
  return false;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> PipewireRegistry::channelPairs(
    std::uint32_t from, bool fromMonitor, std::uint32_t to, const std::vector<std::string>& channels) const {
  const auto portOf = [&](std::uint32_t nodeId, bool output, bool monitor,
                          const std::string& channel) -> std::optional<std::uint32_t> {
    for (const auto& [id, port] : ports_) {
      if (port.node == nodeId && port.output == output && port.monitor == monitor && port.channel == channel) return id;
    }
    return std::nullopt;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const std::string& channel : channels) {
    const auto out = portOf(from, true, fromMonitor, channel);
    const auto in = portOf(to, false, false, channel);
    if (!out || !in) return {};
    pairs.emplace_back(*out, *in);
  }
  return pairs;
}

std::string PipewireRegistry::defaultSinkName() const {
  const auto value = metadataValue(PW_ID_CORE, kDefaultSinkKey);
  return value ? jsonObjectName(*value) : std::string();
}

bool PipewireRegistry::configureDefaultSink(const std::string& name) {
  return setMetadataValue(PW_ID_CORE, kConfiguredDefaultSinkKey, "{ \"name\": " + jsonQuoted(name) + " }");
}

std::optional<std::string> PipewireRegistry::metadataValue(std::uint32_t subject, const std::string& key) const {
  const auto it = metadataValues_.find({subject, key});
  if (it == metadataValues_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::uint32_t, std::string>> PipewireRegistry::metadataEntries(const std::string& key) const {
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (const auto& [subjectKey, value] : metadataValues_) {
    if (subjectKey.second == key) entries.emplace_back(subjectKey.first, value);
  }
  return entries;
}

bool PipewireRegistry::setMetadataValue(std::uint32_t subject, const std::string& key,
                                        const std::optional<std::string>& value) {
  if (!metadata_) return false;
  const bool json = key == kConfiguredDefaultSinkKey;
  if (pw_metadata_set_property(metadata_, subject, key.c_str(), value && json ? kJsonType : nullptr,
                               value ? value->c_str() : nullptr) < 0)
    return false;
  // A stream's target is known here at once, so that the next pass sees its own move before the
  // server's echo; the session manager's own keys are seen as it answers.
  if (subject == PW_ID_CORE) return true;
  if (value)
    metadataValues_[{subject, key}] = *value;
  else
    metadataValues_.erase({subject, key});
  return true;
}

bool PipewireRegistry::destroyObject(std::uint32_t id) {
  return registry_ && pw_registry_destroy(registry_, id) >= 0;
}

bool PipewireRegistry::setNodeVolume(std::uint32_t nodeId, const std::vector<float>& channelVolumes, bool muted) {
  const auto it = nodeBindings_.find(nodeId);
  if (it == nodeBindings_.end() || !it->second->proxy || channelVolumes.empty()) return false;
  std::array<std::uint8_t, 1024> buffer{};
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  spa_pod_frame frame{};
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  spa_pod_builder_prop(&builder, SPA_PROP_channelVolumes, 0);
  spa_pod_builder_array(&builder, sizeof(float), SPA_TYPE_Float, static_cast<std::uint32_t>(channelVolumes.size()),
                        channelVolumes.data());
  spa_pod_builder_prop(&builder, SPA_PROP_mute, 0);
  spa_pod_builder_bool(&builder, muted);
  auto* param = static_cast<spa_pod*>(spa_pod_builder_pop(&builder, &frame));
  if (!param) return false;
  return pw_node_set_param(reinterpret_cast<pw_node*>(it->second->proxy), SPA_PARAM_Props, 0, param) >= 0;
}

}  // namespace quorrel::linux_backend
