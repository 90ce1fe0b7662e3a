#include "platform/linux/audio/pipewire_remote.h"

#include <string_view>

namespace quorrel::linux_backend {
namespace {

constexpr std::string_view kUnixPrefix = "unix:";
// Where PipeWire's pulse service puts its socket in a runtime folder, and PipeWire its own.
constexpr std::string_view kPulseSocketInRuntime = "/pulse/native";
constexpr const char* kPipewireSocketName = "/pipewire-0";

}  // namespace

std::optional<std::string> pipewireRemoteBeside(const std::string& pulseServer) {
  if (pulseServer.empty()) return std::string();
  if (!pulseServer.starts_with(kUnixPrefix)) return std::nullopt;
  const std::string socket = pulseServer.substr(kUnixPrefix.size());
  if (!socket.starts_with('/') || !socket.ends_with(kPulseSocketInRuntime)) return std::nullopt;
  const std::string runtime = socket.substr(0, socket.size() - kPulseSocketInRuntime.size());
  if (runtime.empty()) return std::nullopt;
  return runtime + kPipewireSocketName;
}

std::optional<std::string> bridgePipewireRemote(const std::optional<std::string>& option, const std::string& pulseServer) {
  if (!option) return pipewireRemoteBeside(pulseServer);
  if (option->empty()) return std::nullopt;
  return option;
}

}  // namespace quorrel::linux_backend
