#include "platform/linux/wayland/wayland_outputs.h"

#include <algorithm>
#include <cstring>

#include <wayland-client.h>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace quorrel::linux_backend {

namespace {

// The newest versions of the interfaces this code speaks.
constexpr std::uint32_t kOutputVersion = 4;
constexpr std::uint32_t kXdgOutputManagerVersion = 3;
// From this version wl_output names the output itself, and its name wins over xdg-output's.
constexpr std::uint32_t kOutputNameSince = 4;

}  // namespace

struct WaylandOutputs::Tracked : Output {
  WaylandOutputs* owner = nullptr;
  std::uint32_t version = 0;
  zxdg_output_v1* xdg = nullptr;

  // The output a listener's data points to.
  static Tracked& of(void* data) { return *static_cast<Tracked*>(data); }
};

WaylandOutputs::WaylandOutputs(Handlers handlers) : handlers_(std::move(handlers)) {}

WaylandOutputs::~WaylandOutputs() { release(); }

void WaylandOutputs::release() {
  for (auto& [id, output] : outputs_) destroy(*output);
  outputs_.clear();
  if (xdgOutputManager_) zxdg_output_manager_v1_destroy(xdgOutputManager_);
  xdgOutputManager_ = nullptr;
}

const WaylandOutputs::Output* WaylandOutputs::find(std::uint32_t id) const {
  const auto it = outputs_.find(id);
  return it == outputs_.end() ? nullptr : it->second.get();
}

std::vector<const WaylandOutputs::Output*> WaylandOutputs::all() const {
  std::vector<const Output*> list;
  list.reserve(outputs_.size());
  for (const auto& [id, output] : outputs_) list.push_back(output.get());
  return list;
}

bool WaylandOutputs::addGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    static const wl_output_listener listener{
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t transform) {
          auto& facts = Tracked::of(data).facts;
          facts.x = x;
          facts.y = y;
          facts.transform = transform;
        },
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
          if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
          auto& facts = Tracked::of(data).facts;
          facts.modeWidth = width;
          facts.modeHeight = height;
        },
        [](void* data, wl_output*) {
          auto& output = Tracked::of(data);
          output.owner->done(output);
        },
        [](void* data, wl_output*, std::int32_t factor) { Tracked::of(data).facts.scale = factor; },
        [](void* data, wl_output*, const char* name) {
          if (name) Tracked::of(data).facts.name = name;
        },
        [](void* data, wl_output*, const char* description) {
          if (description) Tracked::of(data).facts.description = description;
        }};
    auto output = std::make_unique<Tracked>();
    output->owner = this;
    output->version = std::min(version, kOutputVersion);
    output->facts.id = name;
    output->proxy = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, output->version));
    wl_output_add_listener(output->proxy, &listener, output.get());
    if (xdgOutputManager_) bindXdgOutput(*output);
    outputs_.emplace(name, std::move(output));
    return true;
  }
  if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    if (xdgOutputManager_) return true;
    xdgOutputManager_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, kXdgOutputManagerVersion)));
    // Outputs announced before their manager get their xdg-output now.
    for (auto& [id, output] : outputs_) bindXdgOutput(*output);
    return true;
  }
  return false;
}

void WaylandOutputs::removeGlobal(std::uint32_t name) {
  const auto it = outputs_.find(name);
  if (it == outputs_.end()) return;
  if (handlers_.removed) handlers_.removed(*it->second);
  destroy(*it->second);
  outputs_.erase(it);
}

void WaylandOutputs::bindXdgOutput(Tracked& output) {
  if (output.xdg) return;
  static const zxdg_output_v1_listener listener{
      [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto& logical = Tracked::of(data).facts.logical;
        if (!logical) logical.emplace();
        logical->x = x;
        logical->y = y;
      },
      [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        auto& logical = Tracked::of(data).facts.logical;
        if (!logical) logical.emplace();
        logical->width = width;
        logical->height = height;
      },
      // Before version 3 the xdg-output's own done closes its part of a change.
      [](void* data, zxdg_output_v1*) {
        auto& output = Tracked::of(data);
        if (output.complete) output.owner->done(output);
      },
      [](void* data, zxdg_output_v1*, const char* name) {
        auto& output = Tracked::of(data);
        if (output.version < kOutputNameSince && name) output.facts.name = name;
      },
      [](void* data, zxdg_output_v1*, const char* description) {
        auto& output = Tracked::of(data);
        if (output.version < kOutputNameSince && description) output.facts.description = description;
      }};
  output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager_, output.proxy);
  zxdg_output_v1_add_listener(output.xdg, &listener, &output);
}

void WaylandOutputs::destroy(Tracked& output) {
  if (output.xdg) zxdg_output_v1_destroy(output.xdg);
  output.xdg = nullptr;
  if (output.proxy) {
    if (output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output.proxy);
    } else {
      wl_output_destroy(output.proxy);
    }
  }
  output.proxy = nullptr;
}

void WaylandOutputs::done(Tracked& output) {
  const bool first = !output.complete;
  output.complete = true;
  if (handlers_.done) handlers_.done(output, first);
}

}  // namespace quorrel::linux_backend
