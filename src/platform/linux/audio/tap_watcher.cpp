#include "platform/linux/audio/tap_watcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/linux/audio/pulse_client.h"
#include "platform/linux/audio/tap_sweep.h"

extern char** environ;

namespace quorrel::linux_backend {
namespace {

// How long the watcher waits for the sound server once the watched process has ended.
constexpr double kWatcherConnectSeconds = 2.0;

// Blocks until every writer of the descriptor has closed it.
void waitForEndOfFile(int fd) {
  char buffer[64];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

}  // namespace

TapWatcher::TapWatcher(const std::vector<std::string>& command, const std::string& server) {
  if (command.empty()) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = command;
  arguments.push_back(server);
  arguments.push_back(std::to_string(::getpid()));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The read end becomes the watcher's standard input (without close-on-exec there); its output
  // goes nowhere. A session of its own keeps it out of the terminal's signals to the program.
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (status != 0) {
    ::close(ends[1]);
    return;
  }
  pid_ = pid;
  pipe_ = ends[1];
}

TapWatcher::~TapWatcher() {
  if (pipe_ >= 0) ::close(pipe_);
  // The watcher ends by itself once it has looked; it is reaped here if it already has, else
  // when this process ends.
  if (pid_ > 0) (void)::waitpid(pid_, nullptr, WNOHANG);
}

int runTapWatcher(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return 2;
  long owner = 0;
  const std::string& ownerText = arguments[1];
  const auto [end, error] = std::from_chars(ownerText.data(), ownerText.data() + ownerText.size(), owner);
  if (error != std::errc() || end != ownerText.data() + ownerText.size() || owner <= 0) return 2;
  waitForEndOfFile(STDIN_FILENO);
  PulseClient client(arguments[0], PulseClient::Events{});
  if (!client.waitForConnection(kWatcherConnectSeconds)) return 1;
  removeTaps(client, [owner](const PulseSink& sink) { return tapOwner(sink) == owner; });
  return 0;
}

}  // namespace quorrel::linux_backend
