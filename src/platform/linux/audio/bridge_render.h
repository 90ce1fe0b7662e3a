#pragma once

#include <cstddef>
#include <cstdint>

namespace quorrel::linux_backend {

// The bridge's render routine, called on a carrier's real-time thread: `frames` interleaved
// frames of `channels` from the tap into `output`. While the bridge idles it is called with no
// buffers and no frames, so that it can tell silence from a stall.
using BridgeRender = void (*)(void* context, const float* input, float* output, std::size_t frames,
                              std::uint32_t channels) noexcept;

}  // namespace quorrel::linux_backend
