#pragma once

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/linux/audio/bridge_render.h"

namespace quorrel::linux_backend {

// The bridge's node in a PipeWire graph: one float input and one float output port per channel
// (FL, FR), through the render routine in the graph's cycle. The render runs on PipeWire's
// real-time data thread, on the cycle's samples, interleaved for it. Lives on the loop of `core`:
// every method runs on its thread or with its thread loop locked.
class PipewireBridgeFilter {
 public:
  static constexpr std::uint32_t kChannels = 2;
  static constexpr std::array<const char*, kChannels> kChannelNames{"FL", "FR"};

  // Called on the loop thread when the node's state changed.
  using Changed = std::function<void()>;

  // `ownerProperty`=`owner` marks the node as ours, as it marks the tap.
  PipewireBridgeFilter(pw_core* core, const std::string& ownerProperty, const std::string& owner, BridgeRender render,
                       void* renderContext, Changed changed);
  ~PipewireBridgeFilter();
  PipewireBridgeFilter(const PipewireBridgeFilter&) = delete;
  PipewireBridgeFilter& operator=(const PipewireBridgeFilter&) = delete;

  // The node's id once the server made it; SPA_ID_INVALID before.
  std::uint32_t nodeId() const;
  bool failed() const;
  // The scheduling class the data thread rendered the first cycle in; nullopt before it.
  std::optional<int> renderThreadPolicy() const;

 private:
  // The render sees at most this many frames at once; a longer cycle is rendered in parts.
  static constexpr std::size_t kChunkFrames = 1024;

  static void onStateChanged(void* data, pw_filter_state old, pw_filter_state state, const char* error);
  static void onProcess(void* data, spa_io_position* position);
  void process(std::uint32_t frames) noexcept;

  pw_filter* filter_ = nullptr;
  spa_hook listener_{};
  std::array<void*, kChannels> inputs_{};
  std::array<void*, kChannels> outputs_{};
  BridgeRender render_;
  void* renderContext_;
  Changed changed_;
  bool failed_ = false;
  std::atomic<int> renderThreadPolicy_{-1};
  // The cycle's samples, interleaved for the render; used by the data thread only.
  std::array<float, kChunkFrames * kChannels> interleavedIn_{};
  std::array<float, kChunkFrames * kChannels> interleavedOut_{};
};

}  // namespace quorrel::linux_backend
