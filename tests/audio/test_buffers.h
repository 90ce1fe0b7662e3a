#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_hardware.h"

namespace quorrel::test_support {

// A buffer list with storage: one buffer per entry of `channelsPerBuffer`, each holding
// `frames` frames of interleaved samples.
class BufferSet {
 public:
  BufferSet(std::vector<std::uint32_t> channelsPerBuffer, std::uint32_t frames) {
    for (std::uint32_t channels : channelsPerBuffer) {
      samples.emplace_back(static_cast<std::size_t>(frames) * (channels == 0 ? 1 : channels), 0.0f);
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      buffers_.push_back({channelsPerBuffer[i], static_cast<std::uint32_t>(samples[i].size() * sizeof(float)),
                          samples[i].data()});
    }
    list_ = {static_cast<std::uint32_t>(buffers_.size()), buffers_.data()};
  }
  BufferSet(const BufferSet&) = delete;
  BufferSet& operator=(const BufferSet&) = delete;

  platform::AudioBufferList& list() { return list_; }
  platform::AudioBuffer& buffer(std::size_t i) { return buffers_[i]; }
  // Fills every sample from `value(buffer, index)`.
  template <class Fn>
  void fill(Fn value) {
    for (std::size_t b = 0; b < samples.size(); ++b) {
      for (std::size_t i = 0; i < samples[b].size(); ++i) samples[b][i] = value(b, i);
    }
  }

  std::vector<std::vector<float>> samples;

 private:
  std::vector<platform::AudioBuffer> buffers_;
  platform::AudioBufferList list_;
};

}  // namespace quorrel::test_support
