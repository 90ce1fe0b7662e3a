#pragma once

#include <cmath>
#include <cstdint>

#include "audio/tap_render.h"
#include "platform/audio_hardware.h"

namespace quorrel::test_support {

// The gain stage written out literally, frame by frame with no shortcut, for buffers of equal
// size: the yardstick the optimised render must match bit for bit. Returns the final gain. The
// knee uses the library's tanh, whose accuracy its own tests prove.
inline float referenceSoftLimit(float y) {
  if (y > 0.94f) return 0.94f + 0.06f * quorrel::kneeTanh((y - 0.94f) / 0.06f);
  if (y < -0.94f) return -0.94f + 0.06f * quorrel::kneeTanh((y + 0.94f) / 0.06f);
  return y;
}

inline float referenceRender(const platform::AudioBufferList& in, platform::AudioBufferList& out, float target,
                             float g) {
  const auto channels = [](const platform::AudioBuffer& b) { return b.mNumberChannels == 0 ? 1u : b.mNumberChannels; };
  const auto sample = [](const platform::AudioBuffer& b, std::uint32_t index) {
    return static_cast<const float*>(b.mData)[index];
  };
  const auto store = [](platform::AudioBuffer& b, std::uint32_t index, float value) {
    static_cast<float*>(b.mData)[index] = value;
  };
  // A step that no longer moves the gain lands on the target.
  const auto step = [target](float gain) {
    const float next = gain + (target - gain) * 0.0045f;
    return next == gain ? target : next;
  };
  const auto gained = [](float x, float gain) {
    const float y = gain * x;
    return gain > 1.0f ? referenceSoftLimit(y) : y;
  };
  const std::uint32_t nIn = in.mNumberBuffers;
  const std::uint32_t nOut = out.mNumberBuffers;
  const platform::AudioBuffer* ib = in.mBuffers;
  platform::AudioBuffer* ob = out.mBuffers;
  if (nIn == 1 && nOut == 1) {
    const std::uint32_t ic = channels(ib[0]);
    const std::uint32_t oc = channels(ob[0]);
    const std::uint32_t frames = std::min(ib[0].mDataByteSize / (ic * 4), ob[0].mDataByteSize / (oc * 4));
    for (std::uint32_t f = 0; f < frames; ++f) {
      g = step(g);
      for (std::uint32_t c = 0; c < oc; ++c) store(ob[0], f * oc + c, gained(sample(ib[0], f * ic + (c < ic ? c : 0)), g));
    }
  } else if (nIn == 1) {
    const std::uint32_t ic = channels(ib[0]);
    const std::uint32_t frames = std::min(ib[0].mDataByteSize / (ic * 4), ob[0].mDataByteSize / 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
      g = step(g);
      for (std::uint32_t j = 0; j < nOut; ++j) store(ob[j], f, gained(sample(ib[0], f * ic + (j < ic ? j : 0)), g));
    }
  } else if (nOut == 1) {
    const std::uint32_t oc = channels(ob[0]);
    const std::uint32_t frames = std::min(ob[0].mDataByteSize / (oc * 4), ib[0].mDataByteSize / 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
      g = step(g);
      for (std::uint32_t c = 0; c < oc; ++c) store(ob[0], f * oc + c, gained(sample(ib[c < nIn ? c : 0], f), g));
    }
  } else {
    const std::uint32_t n = std::min(nIn, nOut);
    const std::uint32_t frames = std::min(ib[0].mDataByteSize / 4, ob[0].mDataByteSize / 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
      g = step(g);
      for (std::uint32_t j = 0; j < n; ++j) store(ob[j], f, gained(sample(ib[j], f), g));
    }
  }
  return g;
}

}  // namespace quorrel::test_support
