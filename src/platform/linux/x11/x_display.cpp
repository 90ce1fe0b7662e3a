#include "platform/linux/x11/x_display.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <mutex>

namespace quorrel::linux_backend {
namespace {

// Outputs and CRTCs can vanish between two requests; the failed request then returns nothing,
// and the error must not end the program as Xlib's default handler would.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }

// Xlib calls both of these when a connection breaks (the server ended: a logout, a crash). Its
// defaults, and the toolkit's, call exit() on whichever thread met the break, which destroys the
// process's objects under its other threads. Returning instead leaves the connection marked dead:
// every later call on it fails at once, and the program ends through its quit sequence on the
// main thread.
int returnFromLostConnection(Display*) { return 0; }
void continueAfterLostConnection(Display*, void*) {}

}  // namespace

void survivesLostConnection(Display* display) {
  XSetIOErrorHandler(returnFromLostConnection);
  if (display) XSetIOErrorExitHandler(display, continueAfterLostConnection, nullptr);
}

XDisplay::XDisplay(const std::string& name) {
  // Several threads open connections of their own; Xlib needs to know before the first one.
  static std::once_flag threadsInitialised;
  std::call_once(threadsInitialised, [] {
    XInitThreads();
    XSetErrorHandler(ignoreProtocolError);
  });
  display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  survivesLostConnection(display_);
}

bool XDisplay::isBroken() const { return display_ && xcb_connection_has_error(XGetXCBConnection(display_)) != 0; }

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

}  // namespace quorrel::linux_backend
