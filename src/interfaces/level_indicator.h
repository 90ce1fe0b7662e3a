#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorrel {

enum class HUDKind { brightness, volume, mute };

// The on-screen level indicator as the controllers call it. Main thread only.
class LevelIndicator {
 public:
  virtual ~LevelIndicator() = default;
  // Shows (or refreshes) the indicator for `kind` with a subtitle, on the screen of `display`
  // (nullopt: the main screen) and the level `value` (1.0 = 100 %).
  virtual void show(HUDKind kind, const std::string& subtitle, std::optional<std::uint32_t> display,
                    double value) = 0;
};

}  // namespace quorrel
