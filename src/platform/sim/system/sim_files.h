#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace quorrel::sim {

// An in-memory file system for the update's work folders. A simulated zip archive is the JSON
// text that `makeArchive` builds: relative path -> content, a trailing "/" marking a folder.
class SimFiles : public platform::Files {
 public:
  static constexpr const char* kTemporaryDirectory = "/tmp/sim";

  SimFiles();

  std::string temporaryDirectory() const override { return kTemporaryDirectory; }
  std::int32_t createDirectory(const std::string& path) override;
  std::int32_t moveItem(const std::string& from, const std::string& to) override;
  std::int32_t writeFileAtomically(const std::string& path, const std::string& content) override;
  std::int32_t setPosixPermissions(const std::string& path, std::uint32_t mode) override;
  std::int32_t removeItem(const std::string& path) override;
  std::optional<std::vector<std::string>> listFolder(const std::string& folder) const override;
  std::optional<std::vector<std::string>> listRecursively(const std::string& folder) const override;
  std::int32_t unpackArchive(const std::string& archive, const std::string& destination) override;

  static std::string makeArchive(const std::map<std::string, std::string>& entries);

  // Knobs and views.
  void writeFile(const std::string& path, const std::string& content);
  bool exists(const std::string& path) const;
  bool isDirectory(const std::string& path) const;
  std::optional<std::string> fileContents(const std::string& path) const;
  std::optional<std::uint32_t> permissions(const std::string& path) const;
  // Makes every call of the named operation ("createDirectory", "moveItem",
  // "writeFileAtomically", "setPosixPermissions", "removeItem", "unpackArchive") fail; 0 clears.
  void setFailure(const std::string& operation, std::int32_t status);

 private:
  struct Node {
    bool isDirectory = false;
    std::string content;
    std::uint32_t mode = 0644;
  };

  std::int32_t failure(const std::string& operation) const;
  void makeDirectories(const std::string& path);
  bool parentExists(const std::string& path) const;
  void listChildren(const std::string& folder, std::vector<std::string>& out) const;

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::int32_t> failures_;
};

}  // namespace quorrel::sim
