#include "app/desktop_program_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands/command_line.h"
#include "app/desktop_program_entry.h"

namespace quorrel {

namespace {

// The running executable's folder; empty when the system does not tell.
std::filesystem::path executableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

int runDesktopProgram(int argc, char** argv, bool simulate, std::ostream& err) {
  const std::filesystem::path folder = executableFolder();
  const std::vector<std::filesystem::path> places{folder / kDesktopProgramFileName,
                                                  folder / QUORREL_INSTALLED_DESKTOP_PROGRAM};
  std::string reasons;
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_regular_file(place, error)) continue;
    void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      reasons.append(" ").append(::dlerror());
      continue;
    }
    const auto entry = reinterpret_cast<DesktopProgramEntry>(::dlsym(module, kDesktopProgramEntryName));
    if (!entry) {
      reasons.append(" ").append(place.string()).append(" has no entry.");
      continue;
    }
    // The module stays loaded until the process ends: its objects live until then.
    return entry(argc, argv, simulate);
  }
  err << "Quorrel could not load its desktop program (" << (folder / kDesktopProgramFileName).string() << ")."
      << reasons << "\n";
  return commands::kExitFailure;
}

}  // namespace quorrel
