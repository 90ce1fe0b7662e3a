#include "platform/linux/display/ddc_reply_waits.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "base/json.h"
#include "platform/linux/display/ddc/ddc_timing.h"
#include "platform/linux/system/atomic_file.h"
#include "platform/linux/system/xdg_paths.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quorrel::linux_backend {
namespace {

// Far more than any number of monitors needs.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr mode_t kFileMode = 0600;

}  // namespace

DdcReplyWaits::DdcReplyWaits(std::string stateFolder) : folder_(std::move(stateFolder)) {
  std::string text;
  if (readWholeFile(folder_ + "/" + kFileName, text, kMaxFileBytes) != 0) return;
  const auto document = json::parse(text);
  const json::Object* root = document ? document->as<json::Object>() : nullptr;
  if (!root) return;
  const double shortest = std::chrono::duration<double, std::milli>(kDdcReplyDelay).count();
  const double longest = std::chrono::duration<double, std::milli>(kDdcLongestReplyDelay).count();
  for (const auto& [key, value] : *root) {
    const double* ms = value.as<double>();
    if (ms && std::isfinite(*ms) && *ms >= shortest && *ms <= longest) {
      waits_.emplace(key, std::chrono::milliseconds(std::lround(*ms)));
    }
  }
}

std::string DdcReplyWaits::keyOf(std::span<const std::uint8_t> edid) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(XXH3_64bits(edid.data(), edid.size())));
  return text;
}

std::chrono::microseconds DdcReplyWaits::waitFor(std::span<const std::uint8_t> edid) const {
  auto it = waits_.find(keyOf(edid));
  return it == waits_.end() ? kDdcReplyDelay : std::chrono::microseconds(it->second);
}

void DdcReplyWaits::remember(std::span<const std::uint8_t> edid, std::chrono::microseconds wait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::clamp(wait, kDdcReplyDelay, kDdcLongestReplyDelay));
  auto& kept = waits_[keyOf(edid)];
  if (kept == ms || writeFailed_) {
    kept = ms;
    return;
  }
  kept = ms;
  json::Object root;
  for (const auto& [key, value] : waits_) root.emplace(key, static_cast<double>(value.count()));
  writeFailed_ = makeDirectories(folder_) != 0 ||
                 writeFileAtomically(folder_ + "/" + kFileName, json::serialize(root, true), kFileMode) != 0;
}

}  // namespace quorrel::linux_backend
