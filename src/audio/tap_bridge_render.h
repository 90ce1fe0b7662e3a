#pragma once

#include <memory>

#include "audio/tap_dsp_state.h"
#include "platform/audio_carrier.h"
#include "platform/audio_hardware.h"

namespace quorrel {

// The bridge's render routine as a carrier runs it: the gain stage of tap_render over the
// interleaved frames every carrier can give, and over an I/O procedure's buffer lists as they come
// where the carrier has them. Real-time safe.
class TapBridgeRender final : public platform::BridgeRender, public platform::BufferListRender {
 public:
  explicit TapBridgeRender(std::shared_ptr<TapDSPState> state) : state_(std::move(state)) {}

  void renderFrames(const float* input, float* output, std::size_t frames, std::uint32_t channels) noexcept override;
  void renderBufferLists(const platform::AudioBufferList& input, platform::AudioBufferList& output) noexcept override;

 private:
  std::shared_ptr<TapDSPState> state_;
};

}  // namespace quorrel
