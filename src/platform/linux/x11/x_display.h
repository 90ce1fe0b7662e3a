#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace quorrel::linux_backend {

// Makes a broken connection to the X server a failure of the calls on it instead of the end of
// the process: for the process (Xlib's handler, which the toolkit replaces with one of its own at
// start, so call this again after the toolkit started) and for `display` (may be null). Any thread.
void survivesLostConnection(Display* display);

// One connection to an X server, closed with the object. Xlib connections are not shared
// between threads here: each thread that talks to the server opens its own.
class XDisplay {
 public:
  // An empty name means $DISPLAY. `isOpen` tells whether the connection was made. A connection
  // that breaks later fails its calls; it does not end the process.
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool isOpen() const { return display_ != nullptr; }
  // True once the connection has broken (every call on it fails from then on).
  bool isBroken() const;
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

 private:
  Display* display_ = nullptr;
};

}  // namespace quorrel::linux_backend
