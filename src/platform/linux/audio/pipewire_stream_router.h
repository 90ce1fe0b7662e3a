#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/audio/pipewire_registry.h"

namespace quorrel::linux_backend {

// Where other clients' playback streams go while a tap is read.
struct PipewireRouting {
  // Every stream of another client on the target goes onto this sink (the tap); streams on other
  // outputs stay where they play...
  std::string tapSink;
  // ...except a call's, which plays here (the target) directly: a stream whose media role is a
  // call's, or whose process records from a source that is not a monitor.
  std::string directSink;
  bool keepCallsDirect = true;
};

// Moves other clients' streams where the routing says, through the session manager's "default"
// metadata: a stream's `target.object` names the sink it is to play on. The value is the sink's
// node name, which the session manager follows but does not store as the application's
// remembered target (it stores only targets given by serial), so no move of ours outlives the
// run in the session manager's state. A move is undone when routing stops: the value the stream
// had before is put back, or the key removed, and the stream follows the default again. Lives on
// the registry's loop.
class PipewireStreamRouter {
 public:
  explicit PipewireStreamRouter(PipewireRegistry& registry) : registry_(registry) {}

  // Starts (or with nullopt ends, putting every stream back) the routing; streams of `ownClient`
  // are never moved.
  void setRouting(std::optional<PipewireRouting> routing, std::uint32_t ownClient);
  // Puts each stream where the routing says; run on every change of the graph.
  void route();
  // A stream the bridge carries plays: one of another client running on the tap, or on the
  // target where it would be moved onto the tap (no call kept direct).
  bool bridgedStreamPlaying() const;
  // Removes the targets that name a tap of ours that is gone (a run that was killed left them):
  // they would otherwise hold the stream waiting for a sink that never comes back.
  void clearTargetsOfGoneTaps();

 private:
  struct Move {
    std::string sink;
    // The stream's own target value before the first move of ours.
    std::optional<std::string> previous;
  };

  bool isCall(const PipewireNode& stream) const;
  void move(const PipewireNode& stream, const std::string& sink);
  void putBack(std::uint32_t stream, const Move& move);

  PipewireRegistry& registry_;
  std::optional<PipewireRouting> routing_;
  std::uint32_t ownClient_ = 0;
  std::map<std::uint32_t, Move> moves_;
};

}  // namespace quorrel::linux_backend
