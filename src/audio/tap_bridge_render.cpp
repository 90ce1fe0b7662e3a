#include "audio/tap_bridge_render.h"

#include "audio/tap_render.h"

namespace quorrel {

void TapBridgeRender::renderFrames(const float* input, float* output, std::size_t frames,
                                   std::uint32_t channels) noexcept {
  const auto bytes = static_cast<std::uint32_t>(frames * channels * sizeof(float));
  platform::AudioBuffer in{channels, bytes, const_cast<float*>(input)};
  platform::AudioBuffer out{channels, bytes, output};
  // An idle heartbeat has no input at all.
  const platform::AudioBufferList inList{input ? 1u : 0u, &in};
  platform::AudioBufferList outList{1, &out};
  renderTapBuffers(inList, outList, *state_);
}

void TapBridgeRender::renderBufferLists(const platform::AudioBufferList& input,
                                        platform::AudioBufferList& output) noexcept {
  renderTapBuffers(input, output, *state_);
}

}  // namespace quorrel
