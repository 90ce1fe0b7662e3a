#include "platform/linux/display/ddc/ddc_channel_locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/virtual_dispatch.h"
#include "platform/linux/display/ddc/ddc_channel_opener.h"
#include "platform/linux/display/ddc/i2c_dev_bus.h"
#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// An EDID-sized block that differs per monitor.
Bytes edidOf(std::uint8_t serial, std::size_t blocks = 1) {
  Bytes edid(128 * blocks, 0x20);
  edid[0] = 0x00;
  edid[1] = 0xFF;
  edid[12] = serial;
  return edid;
}

// A sysfs and /dev tree as the kernel lays it out: connectors under class/drm, adapters under the
// devices tree, reached through the connectors' `ddc` links or registered under the connectors.
struct FakeSystem {
  test_support::TempFolder root;
  DdcSystemRoots roots{root / "sys", root / "dev"};

  FakeSystem() {
    fs::create_directories(roots.sys + "/class/drm");
    fs::create_directories(roots.sys + "/devices/pci0000:00/i2c-5");
    fs::create_directories(roots.sys + "/devices/pci0000:00/i2c-7");
    fs::create_directories(roots.sys + "/devices/pci0000:00/i2c-5x");
    fs::create_directories(roots.dev);
  }
  std::string connector(const std::string& name, const Bytes& edid) {
    const std::string dir = roots.sys + "/class/drm/" + name;
    fs::create_directories(dir);
    test_support::TempFolder::write(dir + "/edid", std::string(edid.begin(), edid.end()));
    return dir;
  }
  void ddcLink(const std::string& connectorName, const std::string& adapter) {
    fs::create_directory_symlink("../../../devices/pci0000:00/" + adapter, roots.sys + "/class/drm/" + connectorName + "/ddc");
  }
  void deviceNode(const std::string& adapter, const std::string& target = "/dev/null") {
    fs::create_symlink(target, roots.dev + "/" + adapter);
  }
};

TEST(DdcChannelLocatorTest, FindsTheConnectorShowingTheEdidAndItsBus) {
  FakeSystem s;
  s.connector("card0-DP-1", edidOf(1, 2));
  s.ddcLink("card0-DP-1", "i2c-5");
  s.deviceNode("i2c-5");
  const std::string edp = s.connector("card0-eDP-1", edidOf(2));
  fs::create_directories(edp + "/i2c-12");  // DisplayPort AUX adapters sit under their connector.
  fs::create_directories(edp + "/i2c-3");
  fs::create_directories(edp + "/drm_dp_aux0");
  s.deviceNode("i2c-3");
  s.connector("card0-HDMI-A-1", edidOf(3));
  s.connector("card0-DP-2", edidOf(4));
  s.ddcLink("card0-DP-2", "i2c-7");  // No i2c-7 node: the i2c-dev module is not loaded.
  s.connector("card1-DP-3", edidOf(5));
  s.ddcLink("card1-DP-3", "i2c-5x");  // Not an adapter's name: never turned into a path.
  s.deviceNode("i2c-5x");
  s.connector("card0-DP-4", {});  // Disconnected connectors show an empty EDID.
  s.connector("renderD128", edidOf(6));
  // Like sysfs binary attributes, this file reports a size of 0 and yet has contents.
  fs::create_directories(s.roots.sys + "/class/drm/card0-VGA-1");
  fs::create_symlink("/proc/sys/kernel/ngroups_max", s.roots.sys + "/class/drm/card0-VGA-1/edid");
  s.ddcLink("card0-VGA-1", "i2c-5");
  const std::string sizeless = test_support::TempFolder::read("/proc/sys/kernel/ngroups_max");

  struct Case {
    const char* name;
    Bytes edid;
    DdcChannelState state;
    std::string connector;
    std::string adapter;
  };
  const Case cases[] = {
      {"ddc link", edidOf(1, 2), DdcChannelState::found, "card0-DP-1", "i2c-5"},
      {"adapter under the connector", edidOf(2), DdcChannelState::found, "card0-eDP-1", "i2c-3"},
      {"no bus", edidOf(3), DdcChannelState::noBus, "card0-HDMI-A-1", ""},
      {"no device node", edidOf(4), DdcChannelState::noDeviceNode, "card0-DP-2", "i2c-7"},
      {"odd adapter name", edidOf(5), DdcChannelState::noBus, "card1-DP-3", ""},
      {"base block of a longer EDID", edidOf(1), DdcChannelState::noConnector, "", ""},
      {"unknown monitor", edidOf(9), DdcChannelState::noConnector, "", ""},
      {"empty EDID", {}, DdcChannelState::noConnector, "", ""},
      {"not a connector", edidOf(6), DdcChannelState::noConnector, "", ""},
      {"file without a size", Bytes(sizeless.begin(), sizeless.end()), DdcChannelState::found, "card0-VGA-1", "i2c-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DdcChannelLocation location = locateDdcChannel(s.roots, c.edid, {"DP-1", std::nullopt});
    EXPECT_EQ(location.state, c.state);
    EXPECT_EQ(location.connector, c.connector);
    EXPECT_EQ(location.adapter, c.adapter);
    EXPECT_EQ(location.devicePath, c.state == DdcChannelState::found ? s.roots.dev + "/" + c.adapter : "");
  }
}

TEST(DdcChannelLocatorTest, TwoMonitorsOfOneModelAreToldApartByTheirConnectorNeverGuessed) {
  const std::optional<std::uint32_t> none;
  const struct {
    const char* name;
    // The connectors' `connector_id` files, absent on older kernels.
    bool connectorIdFiles;
    DdcOutputIdentity output;
    std::string adapter;
  } cases[] = {
      {"connector id, X driver's own names", true, {"DisplayPort-0", 95}, "i2c-7"},
      {"the other connector id", true, {"DisplayPort-1", 90}, "i2c-5"},
      {"connector id wins over a name that looks like the kernel's", true, {"DP-1", 95}, "i2c-7"},
      {"connector id of neither", true, {"DP-1", 97}, ""},
      {"kernel's names without connector ids", false, {"DP-3", 95}, "i2c-7"},
      {"kernel's name and no id from the window system", true, {"DP-1", none}, "i2c-5"},
      {"X driver's names without connector ids", false, {"DisplayPort-0", 95}, ""},
      {"neither", true, {"", none}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem s;
    const std::string dp1 = s.connector("card0-DP-1", edidOf(7));
    s.ddcLink("card0-DP-1", "i2c-5");
    const std::string dp3 = s.connector("card0-DP-3", edidOf(7));
    s.ddcLink("card0-DP-3", "i2c-7");
    s.deviceNode("i2c-5");
    s.deviceNode("i2c-7");
    if (c.connectorIdFiles) {
      test_support::TempFolder::write(dp1 + "/connector_id", "90\n");
      test_support::TempFolder::write(dp3 + "/connector_id", "95\n");
    }
    const DdcChannelLocation location = locateDdcChannel(s.roots, edidOf(7), c.output);
    EXPECT_EQ(location.adapter, c.adapter);
    EXPECT_EQ(location.state, c.adapter.empty() ? DdcChannelState::ambiguousConnector : DdcChannelState::found);
  }
}

TEST(DdcChannelLocatorTest, AChannelThatCannotBeOpenedIsToldFromOneThatIsMissing) {
  FakeSystem s;
  s.deviceNode("i2c-1");
  // A read-only sysctl refuses opening for writing even to root.
  s.deviceNode("i2c-2", "/proc/sys/kernel/ngroups_max");
  test_support::TempFolder::write(s.roots.dev + "/i2c-3", "not a device");

  const DdcBusOpening opened = openI2cDevBus(s.roots.dev + "/i2c-1");
  EXPECT_EQ(opened.status, DdcOpenStatus::opened);
  ASSERT_TRUE(opened.bus);
  const std::uint8_t byte = 0;
  EXPECT_NE(opened.bus->write(std::span(&byte, 1)), 0);  // /dev/null is no I2C adapter.

  const DdcBusOpening denied = openI2cDevBus(s.roots.dev + "/i2c-2");
  EXPECT_EQ(denied.status, DdcOpenStatus::accessDenied);
  EXPECT_FALSE(denied.bus);
  EXPECT_EQ(openI2cDevBus(s.roots.dev + "/i2c-9").status, DdcOpenStatus::missing);
  EXPECT_EQ(openI2cDevBus(s.roots.dev + "/i2c-3").status, DdcOpenStatus::failed);
}

TEST(DdcChannelLocatorTest, OpeningAChannelTellsWhatKeepsItClosed) {
  FakeSystem s;
  s.connector("card0-DP-1", edidOf(1));
  s.ddcLink("card0-DP-1", "i2c-5");
  s.deviceNode("i2c-5");
  s.connector("card0-DP-2", edidOf(2));
  s.ddcLink("card0-DP-2", "i2c-7");
  s.connector("card0-DP-3", edidOf(3));
  s.ddcLink("card0-DP-3", "i2c-5x");
  fs::create_directories(s.roots.sys + "/devices/pci0000:00/i2c-8");
  s.connector("card0-DP-4", edidOf(4));
  s.ddcLink("card0-DP-4", "i2c-8");
  s.deviceNode("i2c-8", "/proc/sys/kernel/ngroups_max");
  s.connector("card0-HDMI-A-1", edidOf(5));

  VirtualDispatcher dispatch;
  auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
  const struct {
    const char* name;
    Bytes edid;
    platform::DdcAccess access;
  } cases[] = {
      {"opened", edidOf(1), platform::DdcAccess::opened},
      {"no i2c-dev node", edidOf(2), platform::DdcAccess::driverMissing},
      {"no bus", edidOf(3), platform::DdcAccess::unavailable},
      {"node refusing the user", edidOf(4), platform::DdcAccess::permissionDenied},
      {"no bus at all", edidOf(5), platform::DdcAccess::unavailable},
      {"unknown monitor", edidOf(9), platform::DdcAccess::unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::DdcOpening opening = openDdcChannel(dispatch, *queue, s.roots, c.edid, {"DP-1", std::nullopt});
    EXPECT_EQ(opening.access, c.access);
    EXPECT_EQ(opening.channel != nullptr, c.access == platform::DdcAccess::opened);
  }
}

TEST(DdcChannelLocatorTest, OnlyAdapterNamesMakeDevicePaths) {
  for (const char* good : {"i2c-0", "i2c-12", "i2c-123456789"}) EXPECT_TRUE(isI2cAdapterName(good)) << good;
  for (const char* bad : {"i2c-", "i2c-1x", "i2c--1", "../i2c-1", "i2c-1234567890", "I2C-1", "i2c-1/"}) {
    EXPECT_FALSE(isI2cAdapterName(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
