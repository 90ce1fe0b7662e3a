#include "platform/linux/audio/audio_carrier_choice.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/linux/audio/pipewire_audio_carrier.h"
#include "platform/linux/audio/pipewire_remote.h"
#include "platform/linux/audio/pulse_audio_carrier.h"

namespace quorrel::linux_backend {

namespace {

constexpr std::string_view kUnixPrefix = "unix:";
constexpr const char* kPulseSocketInRuntime = "/pulse/native";
constexpr const char* kDefaultPipewireSocket = "pipewire-0";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool isSocket(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The socket file a pulse server address names ("unix:<path>", or the session's own); empty for
// any other address (tcp:...).
std::string pulseSocketPath(const std::string& address) {
  if (address.empty()) return environment("XDG_RUNTIME_DIR") + kPulseSocketInRuntime;
  if (!address.starts_with(kUnixPrefix)) return {};
  return address.substr(kUnixPrefix.size());
}

// A pulse server address names a socket by "unix:<path>"; any other address (tcp:...) is taken
// to be there, since only a connection can tell.
bool pulseSocketAt(const std::string& address) {
  if (!address.empty() && !address.starts_with(kUnixPrefix)) return true;
  return isSocket(pulseSocketPath(address));
}

// The process that answers on the socket at `path`; 0 when none does.
pid_t peerOfSocket(const std::string& path) {
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return 0;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  ::close(fd);
  return answered ? peer.pid : 0;
}

// PipeWire's pulse service runs as a program of its own or inside the PipeWire daemon.
bool isPipewireProcess(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "pipewire-pulse" || name == "pipewire";
}

// A PipeWire remote is a socket path or a name in the runtime folder; empty for the default.
bool pipewireSocketAt(std::string remote) {
  if (remote.empty()) remote = environment("PIPEWIRE_REMOTE");
  if (remote.empty()) remote = kDefaultPipewireSocket;
  if (!remote.starts_with('/')) remote = environment("XDG_RUNTIME_DIR") + "/" + remote;
  return isSocket(remote);
}

}  // namespace

AudioCarrierKind chooseAudioCarrier(const AudioSessionFacts& facts) {
  if (facts.pipewireSocket && (!facts.pulseSocket || facts.pulseServedByPipewire)) return AudioCarrierKind::pipewire;
  return AudioCarrierKind::pulseAudio;
}

AudioSessionFacts audioSessionFacts(const DesktopOptions& options) {
  AudioSessionFacts facts;
  const std::string pulse = options.soundServer.empty() ? environment("PULSE_SERVER") : options.soundServer;
  facts.pulseSocket = pulseSocketAt(pulse);
  facts.pulseServedByPipewire = facts.pulseSocket && isPipewireProcess(peerOfSocket(pulseSocketPath(pulse)));
  const std::optional<std::string> remote = bridgePipewireRemote(options.pipewireRemote, options.soundServer);
  facts.pipewireSocket = remote && pipewireSocketAt(*remote);
  return facts;
}

std::unique_ptr<platform::AudioCarrier> makeAudioCarrier(AudioCarrierKind kind, Dispatcher& dispatcher,
                                                         const DesktopOptions& options) {
  switch (kind) {
    case AudioCarrierKind::pulseAudio: return std::make_unique<PulseAudioCarrier>(dispatcher, options);
    case AudioCarrierKind::pipewire: {
      DesktopOptions pipewire = options;
      pipewire.pipewireRemote = bridgePipewireRemote(options.pipewireRemote, options.soundServer);
      return std::make_unique<PipewireAudioCarrier>(dispatcher, pipewire);
    }
  }
  return nullptr;
}

}  // namespace quorrel::linux_backend
