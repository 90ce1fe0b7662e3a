#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::platform {

// Files and folders. Paths are absolute, without a trailing slash. Statuses are 0 on success.
// Any thread; calls on different paths do not interfere.
class Files {
 public:
  virtual ~Files() = default;

  // The user's temporary directory.
  virtual std::string temporaryDirectory() const = 0;
  // Creates the folder and any missing parents; an existing folder is success.
  virtual std::int32_t createDirectory(const std::string& path) = 0;
  // Moves a file or folder; fails when `to` exists.
  virtual std::int32_t moveItem(const std::string& from, const std::string& to) = 0;
  // Replaces the file's content atomically (a temporary file renamed into place).
  virtual std::int32_t writeFileAtomically(const std::string& path, const std::string& content) = 0;
  virtual std::int32_t setPosixPermissions(const std::string& path, std::uint32_t mode) = 0;

  // Removes a file, or a folder with everything in it; links are removed, never followed. A
  // missing item is success.
  virtual std::int32_t removeItem(const std::string& path) = 0;

  // The entries directly in `folder`, in listing order. nullopt when it cannot be listed.
  virtual std::optional<std::vector<std::string>> listFolder(const std::string& folder) const = 0;
  // Every entry below `folder`, depth first in listing order, parents before their content;
  // folders and files alike, hidden ones included. nullopt when the folder cannot be listed.
  virtual std::optional<std::vector<std::string>> listRecursively(const std::string& folder) const = 0;

  // Unpacks the zip archive into `destination` (an existing folder). An archive that is corrupt,
  // holds an entry that would land outside `destination` (an absolute path, a ".." component),
  // holds a link of any kind, names a path deeper or longer than the backend allows, or unpacks
  // to more entries (files and the folders made for them) or bytes than the backend allows is
  // refused with a non-zero status; what was unpacked may remain.
  virtual std::int32_t unpackArchive(const std::string& archive, const std::string& destination) = 0;
};

}  // namespace quorrel::platform
