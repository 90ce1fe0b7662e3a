#include "platform/linux/x11/x_display.h"

#include <mutex>

namespace quorrel::linux_backend {
namespace {

// Outputs and CRTCs can vanish between two requests; the failed request then returns nothing,
// and the error must not end the program as Xlib's default handler would.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XDisplay::XDisplay(const std::string& name) {
  // Several threads open connections of their own; Xlib needs to know before the first one.
  static std::once_flag threadsInitialised;
  std::call_once(threadsInitialised, [] {
    XInitThreads();
    XSetErrorHandler(ignoreProtocolError);
  });
  display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

}  // namespace quorrel::linux_backend
