#include "platform/linux/x11/randr_watcher.h"

#include <X11/extensions/Xrandr.h>

#include <set>

#include "platform/linux/x11/randr_screen.h"

namespace quorrel::linux_backend {

struct RandrWatcher::OutputState {
  bool online = false;
  Rect bounds;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

RandrWatcher::RandrWatcher(const std::string& displayName, std::function<void()> changed, Callback callback)
    : changed_(std::move(changed)), callback_(std::move(callback)) {
  thread_ = std::make_unique<XEventThread>(
      displayName, "quorrel-randr",
      [this](XDisplay& display) {
        int errorBase = 0;
        if (!XRRQueryExtension(display.get(), &eventBase_, &errorBase)) return;
        XRRSelectInput(display.get(), display.root(),
                       RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputPropertyNotifyMask);
        rescan(display);
        // Seeding the known states reports nothing.
        watching_ = true;
      },
      [this](XDisplay& display, XEvent& event) {
        if (!watching_) return;
        if (event.type == eventBase_ + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
        if (event.type == eventBase_ + RRScreenChangeNotify || event.type == eventBase_ + RRNotify) {
          changed_();
          rescan(display);
        }
      });
  thread_->waitUntilReady();
}

RandrWatcher::~RandrWatcher() { thread_.reset(); }

void RandrWatcher::rescan(XDisplay& display) {
  RandrScreen screen(display);
  std::set<std::uint32_t> seen;
  for (const RandrOutput& output : screen.outputs()) {
    seen.insert(output.id);
    auto& state = known_[output.id];
    const bool isNew = !state;
    if (isNew) state = std::make_unique<OutputState>();
    std::uint32_t flags = 0;
    if (output.isOnline() && !state->online) flags |= reconfiguration::kAdd | reconfiguration::kEnabled;
    if (!output.isOnline() && state->online) flags |= reconfiguration::kRemove;
    if (output.isOnline() && state->online) {
      if (output.bounds.x != state->bounds.x || output.bounds.y != state->bounds.y) flags |= reconfiguration::kMoved;
      if (output.pixelWidth != state->width || output.pixelHeight != state->height) flags |= reconfiguration::kSetMode;
    }
    *state = OutputState{output.isOnline(), output.bounds, output.pixelWidth, output.pixelHeight};
    if (flags && watching_) callback_(output.id, flags);
  }
  for (auto it = known_.begin(); it != known_.end();) {
    if (!seen.count(it->first)) {
      if (it->second->online && watching_) callback_(it->first, reconfiguration::kRemove);
      it = known_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quorrel::linux_backend
