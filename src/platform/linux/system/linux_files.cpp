#include "platform/linux/system/linux_files.h"

#include "platform/linux/system/linux_folder_names.h"
#include "platform/linux/system/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace quorrel::linux_backend {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

std::string parentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

std::int32_t errnoStatus() { return errno != 0 ? errno : EIO; }

bool listInto(const std::string& folder, std::vector<std::string>& out) {
  const auto names = folderNames(folder);
  if (!names) return false;
  for (const auto& name : *names) {
    const std::string path = folder + "/" + name;
    out.push_back(path);
    struct stat info {};
    // Links are listed but not followed.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) listInto(path, out);
  }
  return true;
}

}  // namespace

std::string LinuxFiles::temporaryDirectory() const {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::int32_t LinuxFiles::createDirectory(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : EEXIST;
  if (path != "/" && parentOf(path) != path) {
    if (auto status = createDirectory(parentOf(path))) return status;
  }
  if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return errnoStatus();
  return 0;
}

std::int32_t LinuxFiles::moveItem(const std::string& from, const std::string& to) {
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errnoStatus();
}

std::int32_t LinuxFiles::writeFileAtomically(const std::string& path, const std::string& content) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return errnoStatus();
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == content.size() && fchmod(fd, kFileMode) == 0 && fsync(fd) == 0;
  const std::int32_t status = ok ? 0 : errnoStatus();
  close(fd);
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::int32_t failure = ok ? errnoStatus() : status;
    unlink(temporary.c_str());
    return failure;
  }
  return 0;
}

std::int32_t LinuxFiles::setPosixPermissions(const std::string& path, std::uint32_t mode) {
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errnoStatus();
}

std::int32_t LinuxFiles::removeItem(const std::string& path) {
  return removeTree(path);
}

std::optional<std::vector<std::string>> LinuxFiles::listFolder(const std::string& folder) const {
  const auto names = folderNames(folder);
  if (!names) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& name : *names) out.push_back(folder + "/" + name);
  return out;
}

std::optional<std::vector<std::string>> LinuxFiles::listRecursively(const std::string& folder) const {
  std::vector<std::string> out;
  if (!listInto(folder, out)) return std::nullopt;
  return out;
}

}  // namespace quorrel::linux_backend
