#include "platform/linux/audio/pipewire_remote.h"

namespace quorrel::linux_backend {
namespace {

constexpr const char* kUnixPrefix = "unix:";
// Where PipeWire's pulse service puts its socket in a runtime folder, and PipeWire its own.
constexpr const char* kPulseSocketInRuntime = "/pulse/native";
constexpr const char* kPipewireSocketName = "/pipewire-0";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<std::string> pipewireRemoteBeside(const std::string& pulseServer) {
  if (pulseServer.empty()) return std::string();
  const std::string prefix = kUnixPrefix;
  if (pulseServer.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string socket = pulseServer.substr(prefix.size());
  if (socket.empty() || socket.front() != '/' || !endsWith(socket, kPulseSocketInRuntime)) return std::nullopt;
  const std::string runtime = socket.substr(0, socket.size() - std::string(kPulseSocketInRuntime).size());
  if (runtime.empty()) return std::nullopt;
  return runtime + kPipewireSocketName;
}

std::optional<std::string> bridgePipewireRemote(const std::optional<std::string>& option, const std::string& pulseServer) {
  if (!option) return pipewireRemoteBeside(pulseServer);
  if (option->empty()) return std::nullopt;
  return option;
}

}  // namespace quorrel::linux_backend
