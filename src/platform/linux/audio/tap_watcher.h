#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorrel::linux_backend {

// The argument that makes the program the watcher of another run's taps; the sound server's
// address and the watched process's id follow it.
inline constexpr const char* kTapWatcherArgument = "--watch-audio-taps";

// A tap is a null sink that the sound server keeps when the program that made it is killed, and
// the streams on it would stay silent until the program started again. So, once the program makes
// its first tap, it starts a watcher: a small process of its own session that holds the read end
// of a pipe whose write end only the program has. However the program ends, a crash included, the
// pipe closes; the watcher then removes the taps the program left, their streams put back on the
// default output, and exits. After a clean quit there are none left, and it exits at once.
class TapWatcher {
 public:
  // `command`: the program and arguments that make it the watcher (the server and the watched
  // process are added). Nothing runs when it cannot be started.
  TapWatcher(const std::vector<std::string>& command, const std::string& server);
  ~TapWatcher();
  TapWatcher(const TapWatcher&) = delete;
  TapWatcher& operator=(const TapWatcher&) = delete;

  bool isStarted() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

// The watcher's whole run, with the arguments after kTapWatcherArgument: waits for the watched
// process to end, then removes its taps. Returns the exit status.
int runTapWatcher(const std::vector<std::string>& arguments);

}  // namespace quorrel::linux_backend
