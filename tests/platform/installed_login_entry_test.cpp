#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/system/xdg_autostart_login_items.h"
#include "temp_folder.h"

extern char** environ;

namespace quorrel::linux_backend {
namespace {

using test_support::TempFolder;

constexpr const char* kAutostartVariable = "QUORREL_TEST_AUTOSTART_FOLDER";
constexpr const char* kChildFilter = "--gtest_filter=InstalledLoginEntryChild.RegistersAsTheProgramDoes";

// Run only as the child of the test below: registers the login item the way the program's
// platform does, from the path of the running executable.
TEST(InstalledLoginEntryChild, RegistersAsTheProgramDoes) {
  const char* folder = std::getenv(kAutostartVariable);
  if (!folder) GTEST_SKIP() << "started only by InstalledLoginEntry";
  XdgAutostartLoginItems items(folder, currentExecutablePath());
  ASSERT_EQ(items.registerApp(), std::nullopt);
}

// Starts `program` with `arguments` and the extra variable; its exit status, or -1.
int runToExit(const std::string& program, const std::string& argument, const std::string& variable) {
  std::vector<std::string> environment{variable};
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string programArgument = program;
  std::string childArgument = argument;
  char* argv[] = {programArgument.data(), childArgument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(InstalledLoginEntry, NamesTheInstalledProgramWhereverItWasBuiltAndHowEverItWasStarted) {
  TempFolder root;
  const std::string installed = root / "usr/bin/quorrel";
  const std::string link = root / "bin/quorrel";
  std::filesystem::create_directories(root / "usr/bin");
  std::filesystem::create_directories(root / "bin");
  std::filesystem::copy_file("/proc/self/exe", installed);
  std::filesystem::permissions(installed, std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(installed, link);

  // Started through a link, as a PATH entry or a desktop's launcher may do.
  const std::string autostart = root / "autostart";
  ASSERT_EQ(runToExit(link, kChildFilter, std::string(kAutostartVariable) + "=" + autostart), 0);
  const std::string entry = TempFolder::read(autostart + "/com.tovarek.quorrel.desktop");
  const std::string resolved = std::filesystem::canonical(installed).string();
  EXPECT_NE(entry.find("\nExec=\"" + resolved + "\"\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace quorrel::linux_backend
