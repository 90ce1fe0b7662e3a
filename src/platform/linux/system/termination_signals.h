#pragma once

namespace quorrel::linux_backend {

// Turns SIGTERM (logout, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP into a readable file
// descriptor, so that the event loop can run the ordinary quit sequence instead of dying: X keeps
// a client's gamma ramps after the client is gone, so a program that simply died would leave its
// software-dimmed displays dim. A signal is caught once: the second of a kind, and any once the
// first has been taken, has its default effect, so it ends a program that hangs while starting or
// quitting. One instance at a
// time; main thread.
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Becomes readable when one of the signals arrives; -1 when no pipe could be made.
  int descriptor() const { return readEnd_; }
  // Reads what arrived and restores the default handlers; true when a signal came.
  bool take();

 private:
  void restoreDefaults();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  bool installed_ = false;
};

}  // namespace quorrel::linux_backend
