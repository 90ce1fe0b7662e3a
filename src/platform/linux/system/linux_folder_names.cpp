#include "platform/linux/system/linux_folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace quorrel::linux_backend {

std::optional<std::vector<std::string>> folderNames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool isRealFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace quorrel::linux_backend
