#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/displays.h"
#include "platform/linux/x11/x_event_thread.h"

namespace quorrel::linux_backend {

namespace reconfiguration = platform::reconfiguration;

// Watches RandR notify events on a thread of its own and reports each display whose state
// changed, with flags: an output that came online gets add and enabled, one that went away
// remove, a moved one moved, a new mode set-mode. Before that, `changed` hears of every RandR
// event (a property such as the EDID included), so that what was read of the server can be
// read again. Both callbacks run on the watcher's thread.
class RandrWatcher {
 public:
  using Callback = std::function<void(std::uint32_t displayId, std::uint32_t flags)>;

  RandrWatcher(const std::string& displayName, std::function<void()> changed, Callback callback);
  ~RandrWatcher();
  // True when the watcher's connection is open and RandR events are selected.
  bool isWatching() const { return watching_; }

 private:
  struct OutputState;
  void rescan(XDisplay& display);

  std::function<void()> changed_;
  Callback callback_;
  std::map<std::uint32_t, std::unique_ptr<OutputState>> known_;
  int eventBase_ = 0;
  bool watching_ = false;
  // Declared last: the thread uses the members above and is stopped first.
  std::unique_ptr<XEventThread> thread_;
};

}  // namespace quorrel::linux_backend
