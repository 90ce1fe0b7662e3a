#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace quorrel::linux_backend {

// One connection to an X server, closed with the object. Xlib connections are not shared
// between threads here: each thread that talks to the server opens its own.
class XDisplay {
 public:
  // An empty name means $DISPLAY. `isOpen` tells whether the connection was made.
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool isOpen() const { return display_ != nullptr; }
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

 private:
  Display* display_ = nullptr;
};

}  // namespace quorrel::linux_backend
