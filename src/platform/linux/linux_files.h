#pragma once

#include "platform/files.h"

namespace quorrel::linux_backend {

// Files and folders through POSIX calls; zip archives through libarchive.
class LinuxFiles : public platform::Files {
 public:
  std::string temporaryDirectory() const override;
  std::int32_t createDirectory(const std::string& path) override;
  std::int32_t moveItem(const std::string& from, const std::string& to) override;
  std::int32_t writeFileAtomically(const std::string& path, const std::string& content) override;
  std::int32_t setPosixPermissions(const std::string& path, std::uint32_t mode) override;
  std::optional<std::vector<std::string>> listRecursively(const std::string& folder) const override;
  std::int32_t unpackArchive(const std::string& archive, const std::string& destination) override;
};

}  // namespace quorrel::linux_backend
