#include "platform/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/wait_until.h"

extern char** environ;

namespace quorrel::test_support {
namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq != std::string::npos) all[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : extra) all[key] = value;
  std::vector<std::string> result;
  for (const auto& [key, value] : all) result.push_back(key + "=" + value);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  if (options.argv.empty()) throw std::invalid_argument("ChildProcess needs a program");
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = mergedEnvironment(options.environment);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envPointers = pointers(env);
  const std::string logPath = options.logPath.empty() ? "/dev/null" : options.logPath;
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    if (options.inheritFd >= 0) dup2(options.inheritFd, options.inheritAs);
    execve(argvPointers[0], argvPointers.data(), envPointers.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::isRunning() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t result = waitpid(pid_, &status, WNOHANG);
  if (result != 0) {
    if (result == pid_ && WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
    pid_ = -1;  // Exited and reaped (or not ours any more).
    return false;
  }
  return true;
}

bool ChildProcess::waitForExit(double seconds) {
  return test_support::waitUntil([this] { return !isRunning(); }, std::chrono::duration<double>(seconds));
}

void ChildProcess::stop(double graceSeconds) {
  if (!isRunning()) return;
  ::kill(pid_, SIGTERM);
  if (waitForExit(graceSeconds)) return;
  kill();
}

void ChildProcess::kill() {
  if (!isRunning()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int runToCompletion(const ChildProcess::Options& options, double timeoutSeconds) {
  ChildProcess child(options);
  const pid_t pid = child.pid();
  int status = 0;
  const bool ended = test_support::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                             std::chrono::duration<double>(timeoutSeconds),
                                             std::chrono::milliseconds(5));
  child.kill();  // After an end the child is reaped already: this only makes it forget its pid.
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace quorrel::test_support
