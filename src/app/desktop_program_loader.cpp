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

// The module's entry of this name, loaded from the first place that has it; nullptr, with the
// reason in `err`, when none has.
void* loadEntry(const char* name, std::ostream& err) {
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
    // The module stays loaded until the process ends: its objects live until then.
    if (void* entry = ::dlsym(module, name)) return entry;
    reasons.append(" ").append(place.string()).append(" has no entry.");
  }
  err << "Quorrel could not load its desktop program (" << (folder / kDesktopProgramFileName).string() << ")."
      << reasons << "\n";
  return nullptr;
}

}  // namespace

int runDesktopProgram(int argc, char** argv, bool simulate, std::ostream& err) {
  const auto entry = reinterpret_cast<DesktopProgramEntry>(loadEntry(kDesktopProgramEntryName, err));
  return entry ? entry(argc, argv, simulate) : commands::kExitFailure;
}

int runTapWatcher(int argc, char** argv, std::ostream& err) {
  const auto entry = reinterpret_cast<TapWatcherEntry>(loadEntry(kTapWatcherEntryName, err));
  return entry ? entry(argc, argv) : commands::kExitFailure;
}

}  // namespace quorrel
