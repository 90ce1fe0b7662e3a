#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace quorrel::linux_backend {

// How long each monitor, known by its EDID, took to reply over DDC/CI, so that a slow monitor's
// next start reads its reply when it is ready rather than failing first. Kept in a small JSON file
// in the state folder: {"<EDID digest>": milliseconds}. A file that is missing, does not parse or
// holds values out of range counts as empty for those entries; a write that fails is not tried
// again in this run. Not thread-safe: the caller serialises (the DDC queue).
class DdcReplyWaits {
 public:
  static constexpr const char* kFileName = "ddc-reply-waits.json";

  // Reads the file in `stateFolder`.
  explicit DdcReplyWaits(std::string stateFolder);

  // The wait that worked for this monitor, or the standard one when none was kept.
  std::chrono::microseconds waitFor(std::span<const std::uint8_t> edid) const;
  // Keeps the wait that worked for this monitor, on disk at once.
  void remember(std::span<const std::uint8_t> edid, std::chrono::microseconds wait);

  // The key of a monitor: a digest of its whole EDID (XXH3, 64 bits), in hexadecimal.
  static std::string keyOf(std::span<const std::uint8_t> edid);

 private:
  std::string folder_;
  std::map<std::string, std::chrono::milliseconds> waits_;
  bool writeFailed_ = false;
};

}  // namespace quorrel::linux_backend
