#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/pulse_client.h"
#include "platform/linux/audio/tap_names.h"

namespace quorrel::linux_backend {

// Where streams go back to when a tap lets them go: the default output as it is now (the user
// may have picked another while they played through the bridge), where the server lets them
// follow later changes of the default as if we had never moved them; else `fallback`, or the
// first sink that is no tap of ours.
std::string homeSink(const std::vector<PulseSink>& sinks, const std::optional<std::string>& defaultSink,
                     const std::string& fallback);

// Removes every tap of ours that `isGone` says belongs to no running program: its streams go to
// the default output (or the first sink that is no tap of ours), then its null sink is unloaded.
void removeTaps(PulseClient& client, const std::function<bool(const PulseSink&)>& isGone);

// Whether the sink is a tap of ours: its name and the owner mark.
bool isOwnTap(const PulseSink& sink);
// The process id in a tap's owner mark; 0 when it is none.
long tapOwner(const PulseSink& sink);

}  // namespace quorrel::linux_backend
