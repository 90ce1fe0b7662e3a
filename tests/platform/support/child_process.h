#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quorrel::test_support {

// A program started by a test with an argument vector (no shell) and an environment of its own.
// The child is killed when the test process dies, and stopped by the destructor, so a failing
// test never leaves a server behind.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    // Variables set on top of the test's own environment.
    std::map<std::string, std::string> environment;
    // When >= 0: this descriptor of the parent becomes descriptor `inheritAs` of the child.
    int inheritFd = -1;
    int inheritAs = 3;
    // Standard output and error go to this file (appended); empty: /dev/null.
    std::string logPath;
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool isRunning();
  // Once the child has exited (also on stop()'s SIGTERM): its exit status; -1 while it runs and
  // when a signal ended it.
  int exitStatus() const { return exitStatus_; }
  // SIGTERM, then SIGKILL after `graceSeconds`; waits for the exit. Safe to call twice.
  void stop(double graceSeconds = 5.0);
  // SIGKILL at once, as a crash would.
  void kill();

 private:
  bool waitForExit(double seconds);
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

// Runs a short command to its end (bounded by `timeoutSeconds`) and returns its exit status,
// or -1 when it could not start or had to be killed.
int runToCompletion(const ChildProcess::Options& options, double timeoutSeconds = 20.0);

// A fresh directory under /tmp, removed with its contents by the destructor.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& contents);

}  // namespace quorrel::test_support
