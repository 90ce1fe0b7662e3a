#include "platform/linux/system/linux_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using test_support::TempFolder;

LinuxSystem systemWithEnvironment(std::map<std::string, std::string> variables) {
  return LinuxSystem(
      [variables](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
      },
      [](const std::vector<std::string>&) { return 0; });
}

TEST(LinuxSystemLanguages, FollowTheLocaleVariablesInTheirPrecedence) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"LANG", "de_AT.UTF-8"}}, {"de-AT"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_CH.UTF-8@euro"}}, {"de-CH"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "de_DE.UTF-8"}}, {"de-DE"}},
      // An empty variable does not count; LANGUAGE's list comes first, without repeats.
      {{{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "de_AT:de::en_GB"}},
       {"de-AT", "de", "en-GB"}},
      // The C locale names no language.
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(systemWithEnvironment(c.environment).preferredLanguages(), c.expected)
        << ::testing::PrintToString(c.environment);
  }
}

TEST(LinuxSystemLanguages, LocaleNamesBecomeLanguageTags) {
  EXPECT_EQ(LinuxSystem::languageTag("de_AT.UTF-8@euro"), "de-AT");
  EXPECT_EQ(LinuxSystem::languageTag("en"), "en");
  EXPECT_EQ(LinuxSystem::languageTag("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(LinuxSystem::languageTag("C"), std::nullopt);
  EXPECT_EQ(LinuxSystem::languageTag("../de"), std::nullopt);
  EXPECT_EQ(LinuxSystem::languageTag("de_"), std::nullopt);
}

TEST(LinuxSystemOpenURL, StartsTheOpenerWithTheAddressAsItsOnlyArgument) {
  std::vector<std::vector<std::string>> launched;
  LinuxSystem system([](const char*) { return std::nullopt; },
                     [&](const std::vector<std::string>& argv) {
                       launched.push_back(argv);
                       return 0;
                     });
  const std::string url = "https://example.com/a b?x=$(touch /tmp/pwned);y='1'";
  EXPECT_EQ(system.openURL(url), 0);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", url}));
}

TEST(LinuxSystemOpenURL, RefusesWhatCouldBeTakenForAnOption) {
  int launches = 0;
  LinuxSystem system([](const char*) { return std::nullopt; },
                     [&](const std::vector<std::string>&) { return ++launches, 0; });
  for (const std::string url : {"--help", "-x", "", "no scheme", "1http://x"}) {
    EXPECT_NE(system.openURL(url), 0) << url;
  }
  EXPECT_EQ(launches, 0);
  EXPECT_EQ(system.openURL("x-apple.systempreferences:com.apple.preference.security"), 0);
}

class LinuxLogFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  LinuxSystem system;
  std::string log = folder / "quorrel.log";
};

TEST_F(LinuxLogFileTest, CreatesTheFileOwnerOnlyAndAppendsWholeLines) {
  ASSERT_EQ(system.appendToLogFile(log, "[2025-03-01T09:15:02Z] one\n"), 0);
  ASSERT_EQ(system.appendToLogFile(log, "[2025-03-01T09:15:03Z] zwei Lautsprecher \xC3\xBC\n"), 0);
  EXPECT_EQ(TempFolder::read(log),
            "[2025-03-01T09:15:02Z] one\n[2025-03-01T09:15:03Z] zwei Lautsprecher \xC3\xBC\n");
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LinuxLogFileTest, TheLogIsTheUsersOwnInTheStateFolderWhichIsMadeOwnerOnly) {
  const std::string state = folder / "state";
  const char* before = std::getenv("XDG_STATE_HOME");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  const std::string path = system.diagnosticLogPath();
  if (saved) {
    ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
  EXPECT_EQ(path, state + "/quorrel/quorrel.log");
  ASSERT_EQ(system.appendToLogFile(path, "line\n"), 0);
  EXPECT_EQ(TempFolder::read(path), "line\n");
  struct stat info {};
  ASSERT_EQ(::stat((state + "/quorrel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LinuxLogFileTest, RefusesASymbolicLinkAndLeavesItsTargetAlone) {
  const std::string target = folder / "victim";
  TempFolder::write(target, "precious\n");
  std::filesystem::create_symlink(target, log);
  EXPECT_NE(system.appendToLogFile(log, "line\n"), 0);
  EXPECT_EQ(TempFolder::read(target), "precious\n");

  // A dangling link is not followed to create its target either.
  const std::string dangling = folder / "dangling";
  std::filesystem::create_symlink(folder / "created-through-link", dangling);
  EXPECT_NE(system.appendToLogFile(dangling, "line\n"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "created-through-link"));
}

TEST_F(LinuxLogFileTest, RefusesWhatIsNotARegularFile) {
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(system.appendToLogFile(fifo, "line\n"), 0);  // Returns at once: never blocks.
  std::filesystem::create_directory(folder / "folder");
  EXPECT_NE(system.appendToLogFile(folder / "folder", "line\n"), 0);
}

TEST_F(LinuxLogFileTest, RefusesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempFolder::write(log, "");
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  EXPECT_EQ(system.appendToLogFile(log, "line\n"), EPERM);
  EXPECT_EQ(TempFolder::read(log), "");
}

TEST_F(LinuxLogFileTest, LinesFromManyThreadsNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      const std::string line = "[2025-03-01T09:15:02Z] " + std::string(300, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLinesEach; ++i) (void)system.appendToLogFile(log, line);
    });
  }
  for (auto& writer : writers) writer.join();
  std::istringstream lines(TempFolder::read(log));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::string body = line.substr(std::string("[2025-03-01T09:15:02Z] ").size());
    ASSERT_EQ(body, std::string(300, body[0]));
  }
  EXPECT_EQ(count, kThreads * kLinesEach);
}

}  // namespace
}  // namespace quorrel::linux_backend
