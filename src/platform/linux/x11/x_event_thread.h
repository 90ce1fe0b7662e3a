#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/x11/x_display.h"

namespace quorrel::linux_backend {

// A thread with an X connection of its own that hands every event to a handler, until the
// object is destroyed. `setUp` runs first on that thread (select events, grab keys); the
// handler, `setUp` and the tasks of `runOnThread` run only on the thread.
class XEventThread {
 public:
  using SetUp = std::function<void(XDisplay&)>;
  using Handler = std::function<void(XDisplay&, XEvent&)>;

  XEventThread(std::string displayName, std::string threadName, SetUp setUp, Handler handler);
  ~XEventThread();
  XEventThread(const XEventThread&) = delete;
  XEventThread& operator=(const XEventThread&) = delete;

  // Blocks until `setUp` ran (or the connection failed); true when the connection is open.
  bool waitUntilReady();
  // Runs `task` on the thread between two events and waits until it has run. False when the
  // thread has ended (or never connected), so the task did not run. Not on the thread itself.
  bool runOnThread(std::function<void(XDisplay&)> task);

 private:
  void run(std::string displayName, std::string threadName, SetUp setUp, Handler handler);

  // Runs the queued tasks; false once the object is being destroyed.
  bool runTasks(XDisplay& display);
  void end();

  int wakePipe_[2] = {-1, -1};
  struct Readiness;
  std::unique_ptr<Readiness> readiness_;
  struct Tasks;
  std::unique_ptr<Tasks> tasks_;
  std::thread thread_;
};

}  // namespace quorrel::linux_backend
