#pragma once

#include <chrono>
#include <cmath>

#include "base/dispatch.h"

namespace quorrel::linux_backend {

// The monitor needs this long between a Get VCP Feature request and the read of its reply.
inline constexpr std::chrono::microseconds kDdcReplyDelay = std::chrono::milliseconds(40);
// Slower monitors answer a read before their reply is ready with a null message or not at all; the
// reply is then read again, without sending the request again, after twice the wait, up to this.
inline constexpr std::chrono::microseconds kDdcLongestReplyDelay = std::chrono::milliseconds(200);
// And this long after any message (a Set VCP Feature command, a reply, a failed attempt) before it
// takes the next one.
inline constexpr std::chrono::microseconds kDdcMessageGap = std::chrono::milliseconds(50);
// Attempts after the first before a transaction gives up.
inline constexpr int kDdcMaxRetries = 3;

// The dispatcher's clock in whole microseconds, so that gaps add up exactly.
inline std::chrono::microseconds ddcClock(const Dispatcher& dispatcher) {
  return std::chrono::microseconds(std::llround(dispatcher.now() * 1e6));
}

}  // namespace quorrel::linux_backend
