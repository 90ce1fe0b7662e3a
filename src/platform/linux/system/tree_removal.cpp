#include "platform/linux/system/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorrel::linux_backend {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder on the way down: who it is, its name in its parent and the sub-folders still to do.
struct Level {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  std::vector<std::string> subfolders;
};

int failure() { return errno != 0 ? errno : EIO; }

// Removes everything but the sub-folders directly in the open folder and lists those.
int clearFiles(int folder, std::vector<std::string>& subfolders) {
  const int listing = ::dup(folder);
  if (listing < 0) return failure();
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    const int error = failure();
    ::close(listing);
    return error;
  }
  int status = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isFolder = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (isFolder) {
      subfolders.push_back(name);
    } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
      status = failure();
      break;
    }
  }
  ::closedir(dir);
  return status;
}

// Opens the folder and records it as the next level; ENOTDIR or ELOOP when it is none.
int descend(int parent, const std::string& name, int& folder, std::vector<Level>& levels) {
  const int opened = ::openat(parent, name.c_str(), kFolderFlags);
  if (opened < 0) return failure();
  struct stat info {};
  Level level;
  if (::fstat(opened, &info) != 0) {
    const int error = failure();
    ::close(opened);
    return error;
  }
  level.device = info.st_dev;
  level.inode = info.st_ino;
  level.name = name;
  if (const int error = clearFiles(opened, level.subfolders)) {
    ::close(opened);
    return error;
  }
  if (folder >= 0) ::close(folder);
  folder = opened;
  levels.push_back(std::move(level));
  return 0;
}

// Climbs from the emptied top level to its parent and removes the emptied folder there.
int climb(int& folder, std::vector<Level>& levels) {
  const int parent = ::openat(folder, "..", kFolderFlags);
  if (parent < 0) return failure();
  struct stat info {};
  const Level& above = levels[levels.size() - 2];
  if (::fstat(parent, &info) != 0 || info.st_dev != above.device || info.st_ino != above.inode) {
    ::close(parent);
    return ESTALE;
  }
  ::close(folder);
  folder = parent;
  const int status = ::unlinkat(folder, levels.back().name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : failure();
  levels.pop_back();
  return status;
}

}  // namespace

int removeTree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : failure();
  if (!S_ISDIR(info.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : failure();

  std::vector<Level> levels;
  int folder = -1;
  int status = descend(AT_FDCWD, path, folder, levels);
  while (status == 0) {
    Level& top = levels.back();
    if (top.subfolders.empty()) {
      if (levels.size() == 1) break;
      status = climb(folder, levels);
      continue;
    }
    const std::string name = std::move(top.subfolders.back());
    top.subfolders.pop_back();
    status = descend(folder, name, folder, levels);
    // A sub-folder that went or turned into something else meanwhile is taken as it is now.
    if (status == ENOENT) status = 0;
    if (status == ENOTDIR || status == ELOOP) status = ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : failure();
  }
  if (folder >= 0) ::close(folder);
  if (status != 0) return status;
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? 0 : failure();
}

}  // namespace quorrel::linux_backend
