#include "platform/linux/audio/audio_carrier_choice.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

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

// A pulse server address names a socket by "unix:<path>"; any other address (tcp:...) is taken
// to be there, since only a connection can tell.
bool pulseSocketAt(const std::string& address) {
  if (address.empty()) return isSocket(environment("XDG_RUNTIME_DIR") + kPulseSocketInRuntime);
  if (!address.starts_with(kUnixPrefix)) return true;
  return isSocket(address.substr(kUnixPrefix.size()));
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
  // The pulse client carries every session for now: on PipeWire with pipewire-pulse its playback
  // runs natively in PipeWire's graph, and without a pulse server it connects once one appears.
  // A carrier of PipeWire's own protocol takes the sessions with a PipeWire socket.
  (void)facts;
  return AudioCarrierKind::pulseAudio;
}

AudioSessionFacts audioSessionFacts(const DesktopOptions& options) {
  AudioSessionFacts facts;
  const std::string pulse = options.soundServer.empty() ? environment("PULSE_SERVER") : options.soundServer;
  facts.pulseSocket = pulseSocketAt(pulse);
  const std::optional<std::string> remote = bridgePipewireRemote(options.pipewireRemote, options.soundServer);
  facts.pipewireSocket = remote && pipewireSocketAt(*remote);
  return facts;
}

std::unique_ptr<platform::AudioCarrier> makeAudioCarrier(AudioCarrierKind kind, Dispatcher& dispatcher,
                                                         const DesktopOptions& options) {
  switch (kind) {
    case AudioCarrierKind::pulseAudio: return std::make_unique<PulseAudioCarrier>(dispatcher, options);
  }
  return nullptr;
}

}  // namespace quorrel::linux_backend
