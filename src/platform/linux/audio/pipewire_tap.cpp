#include "platform/linux/audio/pipewire_tap.h"

#include <spa/param/audio/raw.h>

#include <string>

#include "platform/linux/audio/pipewire_registry.h"

namespace quorrel::linux_backend {
namespace {

constexpr const char* kAdapterFactory = "adapter";
constexpr const char* kNullSinkFactory = "support.null-audio-sink";
// Below every other node's driver priority (a sink's is 0 or more).
constexpr const char* kNeverFirstDriver = "-1";

}  // namespace

PipewireTap::PipewireTap(pw_core* core, const std::string& name, const std::string& description,
                         const std::string& ownerProperty, const std::string& owner, const std::string& channels,
                         std::uint32_t rate, Changed changed)
    : changed_(std::move(changed)) {
  static const pw_proxy_events events = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.bound = &PipewireTap::onBound;
    e.removed = &PipewireTap::onRemoved;
    e.error = &PipewireTap::onError;
    return e;
  }();
  const std::string position = "[ " + channels + " ]";
  const std::string rateText = std::to_string(rate);
  // Virtual, and never the session manager's choice of a default while it has real outputs. It
  // drives the graph only while nothing else can: linked through the filter to the target, the
  // target's clock drives them all and the tap is processed in the target's cycle before the
  // filter. (As the driver it would hand its monitor's sound over one cycle late.)
  const spa_dict_item items[] = {{"factory.name", kNullSinkFactory},
                                 {PW_KEY_NODE_NAME, name.c_str()},
                                 {PW_KEY_NODE_DESCRIPTION, description.c_str()},
                                 {PW_KEY_MEDIA_CLASS, PipewireRegistry::kSinkClass},
                                 {PW_KEY_NODE_VIRTUAL, "true"},
                                 {PW_KEY_PRIORITY_SESSION, "0"},
                                 {PW_KEY_PRIORITY_DRIVER, kNeverFirstDriver},
                                 {SPA_KEY_AUDIO_POSITION, position.c_str()},
                                 {PW_KEY_AUDIO_RATE, rateText.c_str()},
                                 {PW_KEY_OBJECT_LINGER, "false"},
                                 {ownerProperty.c_str(), owner.c_str()}};
  const spa_dict props = SPA_DICT_INIT_ARRAY(items);
  proxy_ = static_cast<pw_proxy*>(
      pw_core_create_object(core, kAdapterFactory, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props, 0));
  if (!proxy_) {
    failed_ = true;
    return;
  }
  pw_proxy_add_listener(proxy_, &listener_, &events, this);
}

PipewireTap::~PipewireTap() {
  if (!proxy_) return;
  spa_hook_remove(&listener_);
  // The server removes the node with its last proxy.
  pw_proxy_destroy(proxy_);
}

void PipewireTap::onBound(void* data, std::uint32_t global) {
  auto* self = static_cast<PipewireTap*>(data);
  self->nodeId_ = global;
  if (self->changed_) self->changed_();
}

void PipewireTap::onRemoved(void* data) {
  auto* self = static_cast<PipewireTap*>(data);
  self->failed_ = true;
  if (self->changed_) self->changed_();
}

void PipewireTap::onError(void* data, int, int, const char*) { onRemoved(data); }

}  // namespace quorrel::linux_backend
