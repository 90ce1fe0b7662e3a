#include "platform/linux/display/plausible_ramp.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace quorrel::linux_backend {
namespace {

constexpr std::uint32_t kFullScale = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint32_t kLeastTop = kFullScale / 4;
constexpr std::size_t kLeastEntries = 2;

bool isPlausibleChannel(const std::vector<std::uint16_t>& channel, std::size_t size) {
  return channel.size() == size && std::is_sorted(channel.begin(), channel.end()) && channel.back() >= kLeastTop &&
         channel.front() < channel.back();
}

}  // namespace

bool isPlausibleOriginal(const GammaRamp& ramp, std::size_t size) {
  return size >= kLeastEntries && size <= kMaxGammaSize && isPlausibleChannel(ramp.red, size) &&
         isPlausibleChannel(ramp.green, size) && isPlausibleChannel(ramp.blue, size);
}

GammaRamp identityRamp(std::size_t size) {
  std::vector<std::uint16_t> channel(size);
  for (std::size_t i = 0; i < size; ++i) {
    channel[i] = static_cast<std::uint16_t>(size > 1 ? kFullScale * i / (size - 1) : kFullScale);
  }
  return GammaRamp{channel, channel, channel};
}

GammaRamp plausibleOriginalOrIdentity(GammaRamp ramp, std::size_t size) {
  return isPlausibleOriginal(ramp, size) ? std::move(ramp) : identityRamp(size);
}

}  // namespace quorrel::linux_backend
