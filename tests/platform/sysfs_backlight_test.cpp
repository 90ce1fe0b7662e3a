// GoogleTest comes before Xlib, whose macros (None, Bool, ...) clash with its templates.
#include <gtest/gtest.h>

#include "platform/linux/display/sysfs_backlight.h"

#include <filesystem>
#include <fstream>

#include "base/virtual_dispatch.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/display/logind_sleep_watch.h"
#include "platform/linux/display/sysfs_backlight_library.h"
#include "platform/support/child_process.h"

namespace quorrel::linux_backend {
namespace {

struct FakeBacklightTree {
  test_support::TemporaryDirectory root{"quorrel-backlight"};
  std::string device(const std::string& name, long brightness, long max) {
    const std::string dir = root.path() + "/" + name;
    std::filesystem::create_directories(dir);
    test_support::writeFile(dir + "/brightness", std::to_string(brightness) + "\n");
    test_support::writeFile(dir + "/max_brightness", std::to_string(max) + "\n");
    return dir;
  }
  static long value(const std::string& file) {
    std::ifstream in(file);
    long v = -1;
    in >> v;
    return v;
  }
};

TEST(SysfsBacklightTest, ReadsAndWritesTheLevelOfTheFirstDevice) {
  FakeBacklightTree tree;
  const std::string dir = tree.device("intel_backlight", 300, 1200);
  tree.device("zz_other", 1, 2);
  SysfsBacklight backlight(tree.root.path());
  EXPECT_EQ(backlight.device(), "intel_backlight");
  EXPECT_DOUBLE_EQ(*backlight.read(), 0.25);
  EXPECT_EQ(backlight.write(0.5), 0);
  EXPECT_EQ(FakeBacklightTree::value(dir + "/brightness"), 600);
  EXPECT_EQ(backlight.write(1.7), 0);
  EXPECT_EQ(FakeBacklightTree::value(dir + "/brightness"), 1200);
}

TEST(SysfsBacklightTest, NoDeviceMeansUnavailable) {
  FakeBacklightTree tree;
  tree.device("broken", 5, 0);  // A zero maximum cannot be scaled.
  SysfsBacklight backlight(tree.root.path());
  EXPECT_FALSE(backlight.device());
  EXPECT_FALSE(backlight.read());
  EXPECT_NE(backlight.write(0.5), 0);
  EXPECT_FALSE(SysfsBacklight("/nonexistent/backlight").read());
}

TEST(SysfsBacklightTest, UnwritableFileGoesThroughLogind) {
  FakeBacklightTree tree;
  const std::string dir = tree.device("acpi_video0", 0, 131072);
  // A read-only sysctl refuses writes even to root; it holds 65536 on every kernel.
  std::filesystem::remove(dir + "/brightness");
  std::filesystem::create_symlink("/proc/sys/kernel/ngroups_max", dir + "/brightness");
  std::string seenDevice;
  std::uint32_t seenRaw = 0;
  SysfsBacklight backlight(tree.root.path(), [&](const std::string& device, std::uint32_t raw) {
    seenDevice = device;
    seenRaw = raw;
    return 0;
  });
  EXPECT_DOUBLE_EQ(*backlight.read(), 0.5);
  EXPECT_EQ(backlight.write(0.25), 0);
  EXPECT_EQ(seenDevice, "acpi_video0");
  EXPECT_EQ(seenRaw, 32768u);
}

TEST(SysfsBacklightLibraryTest, ServesTheDisplayServicesSymbolsFromTheTree) {
  FakeBacklightTree tree;
  const std::string dir = tree.device("intel_backlight", 300, 1200);
  SysfsBacklightLibrary library(std::make_shared<SysfsBacklight>(tree.root.path()));
  EXPECT_FALSE(library.lookupRead("DisplayServicesSetBrightness"));
  EXPECT_FALSE(library.lookupWrite("CGDisplayIOServicePort"));
  auto read = library.lookupRead(SysfsBacklightLibrary::kReadSymbol);
  auto write = library.lookupWrite(SysfsBacklightLibrary::kWriteSymbol);
  ASSERT_TRUE(read && write);
  float level = 0.8f;
  EXPECT_EQ((*read)(1, level), 0);
  EXPECT_FLOAT_EQ(level, 0.25f);
  EXPECT_EQ((*write)(1, 0.75f), 0);
  EXPECT_EQ(FakeBacklightTree::value(dir + "/brightness"), 900);

  // A device that went away: the read fails and leaves the caller's value.
  std::filesystem::remove_all(dir);
  level = 0.8f;
  EXPECT_NE((*read)(1, level), 0);
  EXPECT_FLOAT_EQ(level, 0.8f);
}

TEST(LinuxDisplaysTest, WithoutAnXServerListsNothingAndStillOpensTheBacklight) {
  // Also in a Wayland session whose compositor cannot be reached: the X server is asked instead.
  for (const char* wayland : {"", "/nonexistent/quorrel-wayland-0"}) {
    FakeBacklightTree tree;
    VirtualDispatcher dispatch;
    DesktopOptions options;
    options.displayName = ":quorrel-no-such-display";
    options.waylandDisplay = wayland;
    options.backlightRoot = tree.root.path();
    LinuxDisplays displays(dispatch, options);
    EXPECT_FALSE(displays.isAvailable()) << wayland;
    EXPECT_TRUE(displays.onlineDisplays().empty());
    EXPECT_FALSE(displays.registryServices("AppleCLCD2"));
    const float table[] = {0.0f, 1.0f};
    EXPECT_NE(displays.setTransferTable(1, table, table, table), 0);
    displays.restoreColorSettings();
    EXPECT_EQ(displays.softwareDimming(), SoftwareDimming::randrGamma);
    EXPECT_EQ(displays.softwareDimmingNotice().has_value(), *wayland != '\0') << wayland;
    EXPECT_EQ(displays.openBacklightLibrary("any"), nullptr);
    tree.device("intel_backlight", 10, 100);
    EXPECT_NE(displays.openBacklightLibrary("any"), nullptr);
  }
}

TEST(LogindSleepWatchTest, WithoutASystemBusThereAreNoEventsAndNoError) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorrel-test-bus", 1);
  bool woke = false;
  {
    LogindSleepWatch watch([&] { woke = true; });
    EXPECT_FALSE(watch.isListening());
  }
  EXPECT_FALSE(woke);
  EXPECT_NE(setBrightnessThroughLogind("intel_backlight", 1), 0);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace quorrel::linux_backend
