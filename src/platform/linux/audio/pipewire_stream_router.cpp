#include "platform/linux/audio/pipewire_stream_router.h"

#include <set>

#include "platform/linux/audio/tap_names.h"

namespace quorrel::linux_backend {
namespace {

// The media roles of a call: PipeWire's own and the one pulse clients give.
bool isCallRole(const std::string& role) { return role == "Communication" || role == "phone"; }

}  // namespace

void PipewireStreamRouter::setRouting(std::optional<PipewireRouting> routing, std::uint32_t ownClient) {
  routing_ = std::move(routing);
  ownClient_ = ownClient;
  if (routing_) {
    route();
    return;
  }
  for (const auto& [stream, move] : moves_) putBack(stream, move);
  moves_.clear();
}

bool PipewireStreamRouter::isCall(const PipewireNode& stream) const {
  if (isCallRole(stream.role)) return true;
  if (stream.processId == 0) return false;
  for (const auto& [id, node] : registry_.nodes()) {
    if (node.mediaClass == PipewireRegistry::kRecordStreamClass && node.processId == stream.processId &&
        registry_.recordsFromASource(id))
      return true;
  }
  return false;
}

void PipewireStreamRouter::route() {
  // Streams that are gone are forgotten; their metadata went with them.
  std::erase_if(moves_, [&](const auto& entry) { return !registry_.node(entry.first); });
  if (!routing_) return;
  const PipewireNode* tap = registry_.sinkNamed(routing_->tapSink);
  const PipewireNode* target = registry_.sinkNamed(routing_->directSink);
  if (!tap || !target) return;
  for (const auto& [id, stream] : registry_.nodes()) {
    if (stream.mediaClass != PipewireRegistry::kPlaybackStreamClass || !stream.infoKnown) continue;
    if (stream.client == ownClient_) continue;
    const auto sinks = registry_.linkedSinksOf(id);
    if (sinks.empty()) continue;
    const std::uint32_t on = sinks.front();
    const auto moved = moves_.find(id);
    // A stream somebody else moved since our move is the user's choice: it stays.
    if (moved != moves_.end() &&
        registry_.metadataValue(id, PipewireRegistry::kTargetObjectKey) != moved->second.sink) {
      moves_.erase(moved);
      continue;
    }
    const bool call = routing_->keepCallsDirect && isCall(stream);
    if (call && on == tap->id) {
      move(stream, routing_->directSink);
    } else if (!call && on == target->id) {
      move(stream, routing_->tapSink);
    }
  }
}

void PipewireStreamRouter::move(const PipewireNode& stream, const std::string& sink) {
  auto [it, first] = moves_.try_emplace(stream.id);
  if (!first && it->second.sink == sink) return;
  if (first) it->second.previous = registry_.metadataValue(stream.id, PipewireRegistry::kTargetObjectKey);
  it->second.sink = sink;
  registry_.setMetadataValue(stream.id, PipewireRegistry::kTargetObjectKey, sink);
}

void PipewireStreamRouter::putBack(std::uint32_t stream, const Move& move) {
  if (!registry_.node(stream)) return;
  // Left alone when someone else has moved it meanwhile.
  if (registry_.metadataValue(stream, PipewireRegistry::kTargetObjectKey) != move.sink) return;
  registry_.setMetadataValue(stream, PipewireRegistry::kTargetObjectKey, move.previous);
}

bool PipewireStreamRouter::bridgedStreamPlaying() const {
  if (!routing_) return false;
  const PipewireNode* tap = registry_.sinkNamed(routing_->tapSink);
  const PipewireNode* target = registry_.sinkNamed(routing_->directSink);
  for (const auto& [id, stream] : registry_.nodes()) {
    if (stream.mediaClass != PipewireRegistry::kPlaybackStreamClass || !stream.running || !stream.infoKnown) continue;
    if (stream.client == ownClient_) continue;
    const auto sinks = registry_.linkedSinksOf(id);
    if (sinks.empty()) continue;
    if (tap && sinks.front() == tap->id) return true;
    if (target && sinks.front() == target->id && !(routing_->keepCallsDirect && isCall(stream))) return true;
  }
  return false;
}

void PipewireStreamRouter::clearTargetsOfGoneTaps() {
  for (const char* key : {PipewireRegistry::kTargetObjectKey, PipewireRegistry::kTargetNodeKey}) {
    for (const auto& [subject, value] : registry_.metadataEntries(key)) {
      if (isTapName(value) && !registry_.sinkNamed(value)) registry_.setMetadataValue(subject, key, std::nullopt);
    }
  }
}

}  // namespace quorrel::linux_backend
