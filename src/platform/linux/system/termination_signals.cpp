#include "platform/linux/system/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quorrel::linux_backend {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches no instance, so the pipe's write end is the one piece of file-scope
// state; it is set while a TerminationSignals exists.
std::atomic<int> gWriteEnd{-1};

void onSignal(int) {
  const int saved = errno;
  const int fd = gWriteEnd.load();
  const char byte = 1;
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  gWriteEnd.store(writeEnd_);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // The first signal is taken; the next has its default effect even before the event loop took
  // the first (a start-up that hangs).
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
  installed_ = true;
}

TerminationSignals::~TerminationSignals() {
  restoreDefaults();
  gWriteEnd.store(-1);
  if (readEnd_ >= 0) close(readEnd_);
  if (writeEnd_ >= 0) close(writeEnd_);
}

bool TerminationSignals::take() {
  char bytes[16];
  bool arrived = false;
  while (readEnd_ >= 0 && read(readEnd_, bytes, sizeof bytes) > 0) arrived = true;
  if (arrived) restoreDefaults();
  return arrived;
}

void TerminationSignals::restoreDefaults() {
  if (!installed_) return;
  installed_ = false;
  for (const int signal : kSignals) ::signal(signal, SIG_DFL);
}

}  // namespace quorrel::linux_backend
