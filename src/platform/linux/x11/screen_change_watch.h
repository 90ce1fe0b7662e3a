#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/x11/x_event_thread.h"

namespace quorrel::linux_backend {

// Tells when what the screens are may have changed: after every RandR notify event (screen,
// output, CRTC, and output property such as the EDID) and every change of the root window's
// work area or current desktop. Watches on a thread and connection of its own; `changed` runs
// on that thread.
class ScreenChangeWatch {
 public:
  ScreenChangeWatch(const std::string& displayName, std::function<void()> changed);
  ~ScreenChangeWatch();
  // True when the watch's connection is open and the events are selected.
  bool isWatching() const { return watching_; }

 private:
  std::function<void()> changed_;
  int randrEventBase_ = 0;
  unsigned long workAreaAtom_ = 0;
  unsigned long currentDesktopAtom_ = 0;
  bool watching_ = false;
  // Declared last: the thread uses the members above and is stopped first.
  std::unique_ptr<XEventThread> thread_;
};

}  // namespace quorrel::linux_backend
