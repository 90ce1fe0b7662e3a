#include "platform/linux/system/xdg_autostart_login_items.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using platform::LoginItemService;
using test_support::TempFolder;

TEST(XdgAutostart, RegisteringWritesAnEntryThatStartsThisProgram) {
  TempFolder folder;
  XdgAutostartLoginItems items(folder / "autostart", "/opt/quorrel/bin/quorrel");
  EXPECT_EQ(items.status(), LoginItemService::kStatusNotRegistered);

  EXPECT_EQ(items.registerApp(), std::nullopt);
  EXPECT_EQ(items.status(), LoginItemService::kStatusEnabled);
  const std::string entry = TempFolder::read(folder / "autostart/com.tovarek.quorrel.desktop");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/quorrel/bin/quorrel\"\n"), std::string::npos);
  // The desktop's session settings show it with the program's icon, in German too.
  EXPECT_NE(entry.find("\nIcon=com.tovarek.quorrel\n"), std::string::npos);
  EXPECT_NE(entry.find("\nComment[de]="), std::string::npos);

  EXPECT_EQ(items.unregisterApp(), std::nullopt);
  EXPECT_EQ(items.status(), LoginItemService::kStatusNotRegistered);
  EXPECT_EQ(items.unregisterApp(), std::nullopt);  // Already gone is no error.
}

TEST(XdgAutostart, AnEntryTheDesktopHidIsNotEnabledUntilRegisteredAgain) {
  TempFolder folder;
  XdgAutostartLoginItems items(folder.path(), "/usr/bin/quorrel");
  TempFolder::write(items.entryPath(), "[Desktop Entry]\nType=Application\nExec=quorrel\nHidden=true\n");
  EXPECT_EQ(items.status(), LoginItemService::kStatusNotRegistered);
  EXPECT_EQ(items.registerApp(), std::nullopt);
  EXPECT_EQ(items.status(), LoginItemService::kStatusEnabled);
}

TEST(XdgAutostart, FailuresAreDescribedAndChangeNothing) {
  TempFolder folder;
  TempFolder::write(folder / "autostart", "a file in the folder's place");
  XdgAutostartLoginItems items(folder / "autostart", "/usr/bin/quorrel");
  const auto error = items.registerApp();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(folder / "autostart"), std::string::npos) << *error;
  EXPECT_EQ(items.status(), LoginItemService::kStatusNotRegistered);

  EXPECT_TRUE(XdgAutostartLoginItems(folder.path(), "").registerApp().has_value());
}

TEST(XdgAutostart, ExecPathsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    std::string path;
    std::string exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/quorrel", R"("/usr/bin/quorrel")"},
      {"/home/anna/My Apps/quorrel", R"("/home/anna/My Apps/quorrel")"},
      {"/opt/100%/quorrel", R"("/opt/100%%/quorrel")"},
      {"/opt/$HOME/q", R"("/opt/\\$HOME/q")"},
      {"/opt/a\"b`c/q", R"("/opt/a\\"b\\`c/q")"},
      {"/opt/back\\slash/q", R"("/opt/back\\\\slash/q")"},
      {"/opt/line\nbreak/q", R"("/opt/line\nbreak/q")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XdgAutostartLoginItems::quotedExecArgument(c.path), c.exec) << c.path;
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
