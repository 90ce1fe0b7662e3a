/*
 * Asks the server for one link per port pair and tracks the outcome of each through its proxy's
 * events. Creation is asynchronous: the constructor only sends the requests, and the bound,
 * removed and error events later set flags that made() and failed() sum up, each followed by the
 * changed callback.
 */
#include "platform/linux/audio/pipewire_links.h"

#include <algorithm>
#include <string>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kLinkFactory = "link-factory";

}  // namespace

PipewireLinks::PipewireLinks(pw_core* core, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ports,
                             Changed changed)
    : changed_(std::move(changed)) {
  static const pw_proxy_events events = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.bound = &PipewireLinks::onBound;
    e.removed = &PipewireLinks::onRemoved;
    e.error = &PipewireLinks::onError;
    return e;
  }();
  for (const auto& [output, input] : ports) {
    auto link = std::make_unique<Link>();
    link->owner = this;
    // Named strings, because the dictionary holds only pointers and they must stay valid through
    // the create call.
    const std::string out = std::to_string(output);
    const std::string in = std::to_string(input);
    // A link of ours goes with us: not lingering, it is removed when this client leaves.
    const spa_dict_item items[] = {{PW_KEY_LINK_OUTPUT_PORT, out.c_str()},
                                   {PW_KEY_LINK_INPUT_PORT, in.c_str()},
                                   {PW_KEY_OBJECT_LINGER, "false"}};
    const spa_dict props = SPA_DICT_INIT_ARRAY(items);
    link->proxy = static_cast<pw_proxy*>(
        pw_core_create_object(core, kLinkFactory, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props, 0));
    // A null proxy counts as failed at once and without a callback, so failed() can be true as
    // soon as the constructor returns.
    if (link->proxy)
      pw_proxy_add_listener(link->proxy, &link->listener, &events, link.get());
    else
      link->failed = true;
    links_.push_back(std::move(link));
  }
}

PipewireLinks::~PipewireLinks() {
  for (auto& link : links_) {
    if (!link->proxy) continue;
    spa_hook_remove(&link->listener);
    pw_proxy_destroy(link->proxy);
  }
}

// The empty check matters because all_of is true for an empty list. A removed link keeps its bound
// flag, so made() and failed() can both be true.
bool PipewireLinks::made() const {
  return !links_.empty() && std::all_of(links_.begin(), links_.end(), [](const auto& link) { return link->bound; });
}

bool PipewireLinks::failed() const {
  return std::any_of(links_.begin(), links_.end(), [](const auto& link) { return link->failed; });
}

void PipewireLinks::onBound(void* data, std::uint32_t) {
  auto* link = static_cast<Link*>(data);
  link->bound = true;
  if (link->owner->changed_) link->owner->changed_();
}

void PipewireLinks::onRemoved(void* data) {
  auto* link = static_cast<Link*>(data);
  link->failed = true;
  if (link->owner->changed_) link->owner->changed_();
}

void PipewireLinks::onError(void* data, int, int, const char*) { onRemoved(data); }

}  // namespace quorrel::linux_backend
