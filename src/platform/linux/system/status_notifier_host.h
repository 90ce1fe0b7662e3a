#pragma once

#include <atomic>
#include <thread>

namespace quorrel::linux_backend {

// Whether the session bus has a StatusNotifierWatcher with a registered host: a panel that shows
// tray icons as StatusNotifierItems (waybar, KDE's panel), as Wayland sessions have instead of
// an X tray. False without a session bus or when the watcher does not answer promptly. Blocks
// for the answer.
bool hasStatusNotifierHost();

// The last answer of hasStatusNotifierHost(), without waiting: asked once when made, and again
// on a thread of its own (with its own bus connection) whenever the watcher's name changes
// owner or the watcher tells of a host that came or went.
class StatusNotifierHostWatch {
 public:
  StatusNotifierHostWatch();
  ~StatusNotifierHostWatch();
  StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
  StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

  // Any thread.
  bool hasHost() const { return hasHost_.load(std::memory_order_relaxed); }

 private:
  void follow();

  std::atomic<bool> hasHost_{false};
  // Written once to end the thread.
  int stopDescriptor_ = -1;
  std::thread thread_;
};

}  // namespace quorrel::linux_backend
