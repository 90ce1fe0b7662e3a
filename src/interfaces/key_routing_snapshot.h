#pragma once

#include <optional>

#include "base/geometry.h"
#include "base/latest_value.h"

namespace quorrel {

// What the key interceptor needs to decide, on its own thread, whether a key is ours.
struct KeyRoutingSnapshot {
  bool hasExternalDisplay = false;
  bool syncAllDisplays = false;
  bool isControllingVolume = false;
  // The built-in display's bounds in global display coordinates (origin at the top-left corner
  // of the main display, y growing downwards); absent without a built-in display.
  std::optional<Rect> builtInDisplayBounds;

  bool operator==(const KeyRoutingSnapshot&) const = default;
};

// The one holder of the snapshot. Writers run on the main thread, the reader on the key tap
// thread. The reader never waits for a writer (not even for a lock held for a copy), so a key
// event is decided in constant time however often the main thread publishes.
class AtomicRoutingBox {
 public:
  // A copy of the whole snapshot, at most one update old. Real-time safe: no allocation, no
  // lock, no waiting. One reading thread at a time.
  KeyRoutingSnapshot read() const noexcept { return box_.read(); }

  // The snapshot as last written, for the main thread (which is not the reader). It waits for
  // a writer that is busy; never call it on the key tap thread.
  KeyRoutingSnapshot current() const { return box_.current(); }

  // Changes the named fields in place: `update([](KeyRoutingSnapshot& s) { s.x = ...; })`.
  // The mutator must only assign fields.
  template <class Mutator>
  void update(Mutator&& mutate) {
    box_.update(std::forward<Mutator>(mutate));
  }

 private:
  LatestValue<KeyRoutingSnapshot> box_;
};

}  // namespace quorrel
