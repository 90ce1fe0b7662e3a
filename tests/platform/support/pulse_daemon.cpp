#include "platform/support/pulse_daemon.h"
#include "support/wait_until.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quorrel::test_support {
namespace {

constexpr double kStartTimeoutSeconds = 15.0;
// What PulseAudio asks RealtimeKit for by default: real-time priority for its I/O threads, and
// a high priority for its main thread.
constexpr int kPulseIoThreadPriority = 5;
constexpr int kPulseMainThreadNice = -11;

// The log files of the server's processes, in the order they start.
constexpr const char* kServerLogs[] = {"pulse.log", "pipewire.log", "wireplumber.log", "pipewire-pulse.log"};

bool socketAccepts(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

PulseDaemon::PulseDaemon(SoundServerKind kind) : kind_(kind) {
  for (const char* sub : {"/run", "/home", "/home/.config"}) mkdir((directory_.path() + sub).c_str(), 0700);
  // PipeWire's socket in its runtime folder, beside the pulse service's folder.
  if (kind_ != SoundServerKind::pulseaudio) pipewireRemote_ = directory_.path() + "/run/pipewire-0";
  if (kind_ == SoundServerKind::pipewireOnly) {
    socket_ = pipewireRemote_;
  } else {
    socket_ = kind_ == SoundServerKind::pulseaudio ? directory_.path() + "/run/native"
                                                   : directory_.path() + "/run/pulse/native";
    serverAddress_ = "unix:" + socket_;
  }
  writeFile(directory_.path() + "/startup.pa",
            "load-module module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1\n");
  start();
}

PulseDaemon::~PulseDaemon() {
  realtime_.reset();
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) (*it)->stop();
}

std::map<std::string, std::string> PulseDaemon::environment() const {
  return {{"HOME", directory_.path() + "/home"},
          {"XDG_RUNTIME_DIR", directory_.path() + "/run"},
          {"XDG_CONFIG_HOME", directory_.path() + "/home/.config"},
          {"PULSE_RUNTIME_PATH", directory_.path() + "/run/pulse"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + directory_.path() + "/bus"}};
}

void PulseDaemon::startPipewire() {
  const auto launch = [&](std::vector<std::string> argv, const char* log) {
    ChildProcess::Options options;
    options.argv = std::move(argv);
    options.environment = environment();
    options.logPath = directory_.path() + "/" + log;
    processes_.push_back(std::make_unique<ChildProcess>(options));
  };
  launch({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
          "--address=unix:path=" + directory_.path() + "/bus"},
         "dbus.log");
  launch({"/usr/bin/pipewire"}, "pipewire.log");
  launch({"/usr/bin/wireplumber"}, "wireplumber.log");
  if (kind_ == SoundServerKind::pipewire) launch({"/usr/bin/pipewire-pulse"}, "pipewire-pulse.log");
}

void PulseDaemon::start() {
  unlink(socket_.c_str());
  realtime_.reset();
  processes_.clear();
  if (kind_ != SoundServerKind::pulseaudio) {
    startPipewire();
  } else {
    startPulseaudio();
  }
  const bool accepting = waitUntil([this] { return socketAccepts(socket_) || !isRunning(); },
                                   std::chrono::duration<double>(kStartTimeoutSeconds), std::chrono::milliseconds(20));
  if (!accepting || !socketAccepts(socket_)) throw std::runtime_error("sound server did not start");
}

void PulseDaemon::startPulseaudio() {
  ChildProcess::Options options;
  options.argv = {"/usr/bin/pulseaudio",
                  "-n",
                  "--daemonize=no",
                  "--exit-idle-time=-1",
                  "--disallow-exit",
                  "--use-pid-file=no",
                  "--realtime=no",
                  "--high-priority=no",
                  "--log-target=file:" + directory_.path() + "/pulse.log",
                  "-F",
                  directory_.path() + "/startup.pa"};
  options.environment = environment();
  processes_.push_back(std::make_unique<ChildProcess>(options));
  realtime_ = std::make_unique<ServerThreadRealtime>(processes_.back()->pid(), kPulseIoThreadPriority,
                                                     kPulseMainThreadNice);
}

void PulseDaemon::kill() {
  realtime_.reset();
  for (auto& process : processes_) process->kill();
}

bool PulseDaemon::isRunning() const {
  return !processes_.empty() && std::all_of(processes_.begin(), processes_.end(),
                                            [](const auto& process) { return process->isRunning(); });
}

std::vector<pid_t> PulseDaemon::serverPids() const {
  std::vector<pid_t> pids;
  // With PipeWire the first process is the session bus, which is no part of the server.
  for (std::size_t i = kind_ != SoundServerKind::pulseaudio ? 1 : 0; i < processes_.size(); ++i)
    pids.push_back(processes_[i]->pid());
  return pids;
}

void PulseDaemon::pactl(const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.argv = {"/usr/bin/pactl", "--server=" + serverAddress_};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.logPath = directory_.path() + "/pactl.log";
  if (runToCompletion(options) != 0) throw std::runtime_error("pactl failed: " + arguments.front());
}

void PulseDaemon::pipewireTool(const std::string& tool, const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.argv = {"/usr/bin/" + tool, "--remote=" + pipewireRemote_};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.environment = environment();
  options.logPath = directory_.path() + "/" + tool + ".log";
  if (runToCompletion(options) != 0) throw std::runtime_error(tool + " failed: " + arguments.front());
}

std::string PulseDaemon::sessionManagerState() const {
  std::ifstream state(directory_.path() + "/home/.local/state/wireplumber/restore-stream");
  std::stringstream text;
  text << state.rdbuf();
  return text.str();
}

bool PulseDaemon::graphHasNode(const std::string& name) {
  if (kind_ == SoundServerKind::pulseaudio) return false;
  const std::string dumpPath = directory_.path() + "/graph.json";
  unlink(dumpPath.c_str());
  ChildProcess::Options options;
  options.argv = {"/usr/bin/pw-dump", "--no-colors", "--remote=" + pipewireRemote_};
  options.logPath = dumpPath;
  if (runToCompletion(options) != 0) throw std::runtime_error("pw-dump failed");
  std::ifstream dump(dumpPath);
  std::stringstream text;
  text << dump.rdbuf();
  return text.str().find("\"node.name\": \"" + name + "\"") != std::string::npos;
}

std::optional<std::string> findAbortLine(const std::string& logText) {
  std::istringstream lines(logText);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("Assertion") != std::string::npos || line.find("Aborting") != std::string::npos) return line;
  }
  return std::nullopt;
}

std::optional<std::string> PulseDaemon::abortLine() const {
  for (const char* name : kServerLogs) {
    std::ifstream log(directory_.path() + "/" + name);
    std::stringstream text;
    text << log.rdbuf();
    if (auto line = findAbortLine(text.str())) return std::string(name) + ": " + *line;
  }
  return std::nullopt;
}

void PulseDaemon::addNullSink(const std::string& name, const std::string& description) {
  if (kind_ == SoundServerKind::pipewireOnly) {
    // A lingering node: it stays after the tool has left.
    pipewireTool("pw-cli", {"create-node", "adapter",
                            "{ factory.name=support.null-audio-sink node.name=" + name + " node.description=\"" +
                                description +
                                "\" media.class=Audio/Sink object.linger=true audio.position=[ FL FR ] "
                                "audio.rate=48000 }"});
  } else {
    pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=48000", "format=float32le",
           "channels=2", "sink_properties=\"device.description='" + description + "'\""});
  }
  // PipeWire's pulse service answers the load before its graph has the sink, and a default set
  // in between is refused: the sink is waited for.
  const bool listed = waitUntil([&] { return hasSink(name); }, std::chrono::duration<double>(kStartTimeoutSeconds),
                                std::chrono::milliseconds(20));
  if (!listed) throw std::runtime_error("sink did not appear: " + name);
}

bool PulseDaemon::hasSink(const std::string& name) {
  if (kind_ == SoundServerKind::pipewireOnly) return graphHasNode(name);
  const std::string listPath = directory_.path() + "/sinks.txt";
  unlink(listPath.c_str());
  ChildProcess::Options options;
  options.argv = {"/usr/bin/pactl", "--server=" + serverAddress_, "list", "short", "sinks"};
  options.logPath = listPath;
  if (runToCompletion(options) != 0) return false;
  std::ifstream list(listPath);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string index, sink;
    if (fields >> index >> sink && sink == name) return true;
  }
  return false;
}

void PulseDaemon::setDefaultSink(const std::string& name) {
  if (kind_ == SoundServerKind::pipewireOnly) {
    pipewireTool("pw-metadata", {"0", "default.configured.audio.sink", "{ \"name\": \"" + name + "\" }",
                                 "Spa:String:JSON"});
  } else {
    pactl({"set-default-sink", name});
  }
}

}  // namespace quorrel::test_support
