#pragma once

#include <string>

namespace quorrel::linux_backend {

// Every tap of ours is a sink named with this prefix.
inline constexpr const char* kTapSinkPrefix = "com.tovarek.quorrel.tap.";

inline bool isTapName(const std::string& name) { return name.rfind(kTapSinkPrefix, 0) == 0; }

}  // namespace quorrel::linux_backend
