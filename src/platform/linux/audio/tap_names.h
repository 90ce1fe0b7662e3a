#pragma once

#include <string>

namespace quorrel::linux_backend {

// Every tap of ours is a sink named with this prefix.
inline constexpr const char* kTapSinkPrefix = "com.tovarek.quorrel.tap.";

// The sink property that marks a tap of ours; its value is the id of the process that made it.
inline constexpr const char* kTapOwnerProperty = "com.tovarek.quorrel.tap-owner";

inline bool isTapName(const std::string& name) { return name.rfind(kTapSinkPrefix, 0) == 0; }

}  // namespace quorrel::linux_backend
