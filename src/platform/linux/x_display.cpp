#include "platform/linux/x_display.h"

#include <mutex>

namespace quorrel::linux_backend {

XDisplay::XDisplay(const std::string& name) {
  // Several threads open connections of their own; Xlib needs to know before the first one.
  static std::once_flag threadsInitialised;
  std::call_once(threadsInitialised, [] { XInitThreads(); });
  display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

}  // namespace quorrel::linux_backend
