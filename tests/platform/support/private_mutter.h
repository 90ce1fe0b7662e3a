#pragma once

#include <memory>
#include <string>

#include "platform/support/child_process.h"
#include "platform/support/private_bus.h"

namespace quorrel::test_support {

// GNOME's compositor for integration tests, on a session bus of its own (a private
// dbus-daemon): mutter with its X11 backend as the window manager of a given X server, or
// headless with one virtual monitor (a Wayland compositor without CRTCs). Its settings live in
// memory and its folders in a temporary one; it runs as the test's user, root included. Ready
// once its display configuration service is on the bus. The destructor stops both.
class PrivateMutter {
 public:
  // The X11 backend on the X server `xDisplay` (":N"), on a bus of its own or on the session bus
  // at `busAddress`.
  static std::unique_ptr<PrivateMutter> onXServer(const std::string& xDisplay, const std::string& busAddress = "");
  // The headless Wayland backend with a virtual monitor of 1280 × 800.
  static std::unique_ptr<PrivateMutter> headless();
  ~PrivateMutter();

  // The private bus ("unix:path=...").
  const std::string& busAddress() const { return busAddress_; }
  // The headless compositor's socket, a full path for WAYLAND_DISPLAY; empty on X11.
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  const std::string& folder() const { return folder_.path(); }
  bool isRunning() const { return mutter_->isRunning(); }

 private:
  explicit PrivateMutter(const std::string& busAddress);
  void start(std::vector<std::string> arguments, std::map<std::string, std::string> environment);

  // The bus of its own, when it was not given one.
  std::unique_ptr<PrivateBus> bus_;
  std::string busAddress_;
  TemporaryDirectory folder_{"quorrel-mutter"};
  std::string waylandDisplay_;
  std::unique_ptr<ChildProcess> mutter_;
};

}  // namespace quorrel::test_support
