/*
 * Runs audio through a caller-supplied render routine as a two-channel PipeWire filter node. The
 * constructor creates the node, its listener and its ports, then connects it; from then on
 * PipeWire drives the object through two static callbacks that get it back from their data
 * pointer. State changes update the failure flag and notify the owner, while process cycles go to
 * the data thread, which shares only the atomic scheduling policy with the other methods. Linking
 * the ports to other nodes is left to the owner.
 */
#include "platform/linux/audio/pipewire_bridge_filter.h"

#include <sched.h>

#include <algorithm>
#include <string>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kNodeName = "Quorrel Volume Bridge";
constexpr const char* kDspFormat = "32 bit float mono audio";

// PipeWire copies the strings, so the temporary port name, such as "input_FL", only has to last
// for this call.
pw_properties* portProperties(const char* direction, const char* channel) {
  return pw_properties_new(PW_KEY_FORMAT_DSP, kDspFormat, PW_KEY_PORT_NAME,
                           (std::string(direction) + "_" + channel).c_str(), PW_KEY_AUDIO_CHANNEL, channel, nullptr);
}

}  // namespace

PipewireBridgeFilter::PipewireBridgeFilter(pw_core* core, const std::string& ownerProperty, const std::string& owner,
                                           BridgeRender render, void* renderContext, Changed changed)
    : render_(render), renderContext_(renderContext), changed_(std::move(changed)) {
  // Static because the listener keeps a pointer to this table, not a copy.
  static const pw_filter_events events = [] {
    pw_filter_events e{};
    e.version = PW_VERSION_FILTER_EVENTS;
    e.state_changed = &PipewireBridgeFilter::onStateChanged;
    e.process = &PipewireBridgeFilter::onProcess;
    return e;
  }();
  // Processed while linked even when nothing plays: the sound that starts on the tap is carried
  // from its first cycle. The filter is torn down while the bridge idles.
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Filter",
                                           PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_NAME, kNodeName,
                                           PW_KEY_NODE_DESCRIPTION, kNodeName,
                                           PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
  pw_properties_set(props, ownerProperty.c_str(), owner.c_str());
  // Takes ownership of props even when it fails, so they are not freed here.
  filter_ = pw_filter_new(core, kNodeName, props);
  if (!filter_) {
    failed_ = true;
    return;
  }
  // Listening starts before the connect below, so that its first state changes are seen.
  pw_filter_add_listener(filter_, &listener_, &events, this);
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    inputs_[c] = pw_filter_add_port(filter_, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                    portProperties("input", kChannelNames[c]), nullptr, 0);
    outputs_[c] = pw_filter_add_port(filter_, PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                     portProperties("output", kChannelNames[c]), nullptr, 0);
  }
  const bool ported = std::all_of(inputs_.begin(), inputs_.end(), [](void* p) { return p; }) &&
                      std::all_of(outputs_.begin(), outputs_.end(), [](void* p) { return p; });
  // With the RT flag the process callback runs on the data thread instead of the loop's.
  failed_ = !ported || pw_filter_connect(filter_, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0;
}

PipewireBridgeFilter::~PipewireBridgeFilter() {
  if (!filter_) return;
  // Unhooked first, so that state changes during the destruction don't call back into an owner
  // that is dropping this object.
  spa_hook_remove(&listener_);
  // Waits for the data thread: the render is not running once this returns.
  pw_filter_destroy(filter_);
}

std::uint32_t PipewireBridgeFilter::nodeId() const { return filter_ ? pw_filter_get_node_id(filter_) : SPA_ID_INVALID; }

bool PipewireBridgeFilter::failed() const { return failed_; }

std::optional<int> PipewireBridgeFilter::renderThreadPolicy() const {
  // Negative means no cycle has run yet; 0 is a real answer, SCHED_OTHER.
  const int policy = renderThreadPolicy_.load(std::memory_order_relaxed);
  if (policy < 0) return std::nullopt;
  return policy;
}

void PipewireBridgeFilter::onStateChanged(void* data, pw_filter_state, pw_filter_state state, const char*) {
  auto* self = static_cast<PipewireBridgeFilter*>(data);
  // Set before the owner is called, so that its callback already sees the failure.
  if (state == PW_FILTER_STATE_ERROR || state == PW_FILTER_STATE_UNCONNECTED) self->failed_ = true;
  if (self->changed_) self->changed_();
}

void PipewireBridgeFilter::onProcess(void* data, spa_io_position* position) {
  if (position) static_cast<PipewireBridgeFilter*>(data)->process(static_cast<std::uint32_t>(position->clock.duration));
}

// Real-time path: interleaves the inputs (silence where a port has no buffer), renders them and
// spreads the result over the outputs.
void PipewireBridgeFilter::process(std::uint32_t frames) noexcept {
  // Read once, on the first cycle: how PipeWire runs its data thread (it asks for real time itself).
  if (renderThreadPolicy_.load(std::memory_order_relaxed) < 0)
    renderThreadPolicy_.store(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, std::memory_order_relaxed);
  std::array<const float*, kChannels> in{};
  std::array<float*, kChannels> out{};
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    in[c] = static_cast<const float*>(pw_filter_get_dsp_buffer(inputs_[c], frames));
    out[c] = static_cast<float*>(pw_filter_get_dsp_buffer(outputs_[c], frames));
  }
  // A cycle of 2500 frames is rendered as 1024, 1024 and 452; one of 0 frames doesn't call the
  // render.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t chunk = std::min<std::size_t>(kChunkFrames, frames - done);
    for (std::size_t i = 0; i < chunk; ++i) {
      for (std::uint32_t c = 0; c < kChannels; ++c) interleavedIn_[i * kChannels + c] = in[c] ? in[c][done + i] : 0.0f;
    }
    // The render has to fill the whole chunk: the output buffer isn't cleared, so samples it
    // skipped would repeat earlier ones.
    render_(renderContext_, interleavedIn_.data(), interleavedOut_.data(), chunk, kChannels);
    for (std::uint32_t c = 0; c < kChannels; ++c) {
      // A port without a buffer is skipped after the render, which therefore advances through
      // every chunk regardless.
      if (!out[c]) continue;
      for (std::size_t i = 0; i < chunk; ++i) out[c][done + i] = interleavedOut_[i * kChannels + c];
    }
    done += chunk;
  }
}

}  // namespace quorrel::linux_backend
