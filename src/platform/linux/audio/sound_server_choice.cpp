#include "platform/linux/audio/sound_server_choice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/linux/audio/pipewire_audio_carrier.h"
#include "platform/linux/audio/pipewire_remote.h"
#include "platform/linux/audio/pulse_audio_carrier.h"

namespace quorrel::linux_backend {
namespace {

constexpr const char* kUnixPrefix = "unix:";
constexpr const char* kDefaultPipewireSocket = "pipewire-0";
constexpr const char* kDefaultPulseSocket = "/pulse/native";
// The process names of PipeWire's pulse service (a separate program, or the daemon itself when
// it loads the service as a module).
constexpr const char* kPipewireProcessNames[] = {"pipewire-pulse", "pipewire"};

std::string runtimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  return folder ? folder : "";
}

// A connected socket to `path`, or -1.
int connectTo(const std::string& path) {
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The pulse server's socket by the options ("unix:/path", or the session's own).
std::string pulseSocketPath(const DesktopOptions& options) {
  if (!options.soundServer.empty()) {
    return options.soundServer.starts_with(kUnixPrefix) ? options.soundServer.substr(std::strlen(kUnixPrefix)) : "";
  }
  const std::string runtime = runtimeFolder();
  return runtime.empty() ? "" : runtime + kDefaultPulseSocket;
}

// The name of the process at the other end of a connected socket.
std::string peerProcessName(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

AudioCarrierKind chooseAudioCarrier(const SoundSessionFacts& facts) {
  if (facts.pulseAnswers && !facts.pulseServedByPipewire) return AudioCarrierKind::pulseaudio;
  if (facts.pipewireAnswers) return AudioCarrierKind::pipewire;
  return AudioCarrierKind::pulseaudio;
}

std::optional<std::string> pipewireSocketPath(const DesktopOptions& options) {
  const auto remote = bridgePipewireRemote(options.pipewireRemote, options.soundServer);
  if (!remote) return std::nullopt;
  if (remote->starts_with('/')) return remote;
  const std::string runtime = runtimeFolder();
  if (runtime.empty()) return std::nullopt;
  return runtime + "/" + (remote->empty() ? std::string(kDefaultPipewireSocket) : *remote);
}

SoundSessionFacts probeSoundSession(const DesktopOptions& options) {
  SoundSessionFacts facts;
  if (const auto path = pipewireSocketPath(options)) {
    const int fd = connectTo(*path);
    facts.pipewireAnswers = fd >= 0;
    if (fd >= 0) close(fd);
  }
  const int fd = connectTo(pulseSocketPath(options));
  facts.pulseAnswers = fd >= 0;
  if (fd >= 0) {
    const std::string peer = peerProcessName(fd);
    for (const char* name : kPipewireProcessNames) facts.pulseServedByPipewire |= peer == name;
    close(fd);
  }
  return facts;
}

std::unique_ptr<platform::AudioCarrier> makeAudioCarrier(Dispatcher& dispatcher, const DesktopOptions& options) {
  if (chooseAudioCarrier(probeSoundSession(options)) == AudioCarrierKind::pipewire) {
    DesktopOptions pipewire = options;
    pipewire.pipewireRemote = pipewireSocketPath(options);
    return std::make_unique<PipewireAudioCarrier>(dispatcher, pipewire);
  }
  return std::make_unique<PulseAudioCarrier>(dispatcher, options);
}

}  // namespace quorrel::linux_backend
