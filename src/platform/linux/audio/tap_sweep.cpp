#include "platform/linux/audio/tap_sweep.h"

#include <algorithm>
#include <charconv>

namespace quorrel::linux_backend {

std::string homeSink(const std::vector<PulseSink>& sinks, const std::optional<std::string>& defaultSink,
                     const std::string& fallback) {
  const auto present = [&](const std::string& name) {
    return std::any_of(sinks.begin(), sinks.end(), [&](const PulseSink& s) { return s.name == name; });
  };
  if (defaultSink && !isTapName(*defaultSink) && present(*defaultSink)) return *defaultSink;
  if (!fallback.empty() && present(fallback)) return fallback;
  for (const PulseSink& s : sinks)
    if (!isTapName(s.name)) return s.name;
  return {};
}

bool isOwnTap(const PulseSink& sink) { return !sink.tapOwnerProcess.empty() && isTapName(sink.name); }

long tapOwner(const PulseSink& sink) {
  if (!isOwnTap(sink)) return 0;
  long pid = 0;
  const char* end = sink.tapOwnerProcess.data() + sink.tapOwnerProcess.size();
  const auto [last, error] = std::from_chars(sink.tapOwnerProcess.data(), end, pid);
  return error == std::errc() && last == end && pid > 0 ? pid : 0;
}

void removeTaps(PulseClient& client, const std::function<bool(const PulseSink&)>& isGone) {
  const auto sinks = client.sinks();
  const std::string home = homeSink(sinks, client.defaultSinkName(), {});
  const auto inputs = client.sinkInputs();
  for (const PulseSink& s : sinks) {
    if (!isOwnTap(s) || !isGone(s)) continue;
    if (!home.empty()) {
      for (const PulseSinkInput& input : inputs)
        if (input.sink == s.index) (void)client.moveSinkInput(input.index, home);
    }
    (void)client.unloadModule(s.ownerModule);
  }
}

}  // namespace quorrel::linux_backend
