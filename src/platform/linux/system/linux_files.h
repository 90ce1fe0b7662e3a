#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace quorrel::linux_backend {

// What one archive may unpack to. An update bundle is far below both; an archive above either is
// refused before it can fill the disk.
struct UnpackLimits {
  std::uint64_t maxBytes = 512ull * 1024 * 1024;
  std::size_t maxEntries = 20000;
};

// Files and folders through POSIX calls; zip archives through libarchive.
class LinuxFiles : public platform::Files {
 public:
  // The status of an archive refused for its entry count or unpacked size.
  static constexpr std::int32_t kTooManyEntries = E2BIG;
  static constexpr std::int32_t kTooLarge = EFBIG;

  explicit LinuxFiles(UnpackLimits limits = {}) : limits_(limits) {}

  std::string temporaryDirectory() const override;
  std::int32_t createDirectory(const std::string& path) override;
  std::int32_t moveItem(const std::string& from, const std::string& to) override;
  std::int32_t writeFileAtomically(const std::string& path, const std::string& content) override;
  std::int32_t setPosixPermissions(const std::string& path, std::uint32_t mode) override;
  std::int32_t removeItem(const std::string& path) override;
  std::optional<std::vector<std::string>> listFolder(const std::string& folder) const override;
  std::optional<std::vector<std::string>> listRecursively(const std::string& folder) const override;
  std::int32_t unpackArchive(const std::string& archive, const std::string& destination) override;

 private:
  const UnpackLimits limits_;
};

}  // namespace quorrel::linux_backend
