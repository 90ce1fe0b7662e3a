#include "platform/linux/display/state_folder.h"

#include "platform/linux/system/xdg_paths.h"

namespace quorrel::linux_backend {

namespace {
constexpr const char* kStateFolderName = "quorrel";
}  // namespace

std::string stateFolderOf(const DesktopOptions& options) {
  return options.stateFolder.empty() ? xdgStateHome() + "/" + kStateFolderName : options.stateFolder;
}

}  // namespace quorrel::linux_backend
