#include "platform/linux/display/drm_connector_edid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/display/edid.h"
#include "platform/support/xorg_dummy_server.h"
#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

namespace fs = std::filesystem;

// A fake /sys with DRM connectors: card0 drives the built-in panel and a JRY board on DP-1,
// card1 has an empty DP-1 and an HDMI port.
class DrmConnectorEdidTest : public ::testing::Test {
 protected:
  DrmConnectorEdidTest() {
    connector("card0", "eDP-1", panel);
    connector("card0", "DP-1", board);
    connector("card1", "DP-1", {});
    connector("card1", "HDMI-A-1", {});
    fs::create_directories(drm() + "/card0");
    fs::create_directories(drm() + "/renderD128");
  }

  std::string drm() const { return sys.path() + "/class/drm"; }

  void connector(const std::string& card, const std::string& name, const std::vector<std::uint8_t>& edid) {
    const std::string folder = drm() + "/" + card + "-" + name;
    fs::create_directories(folder);
    test_support::TempFolder::write(folder + "/edid", std::string(edid.begin(), edid.end()));
  }

  test_support::TempFolder sys;
  const std::vector<std::uint8_t> panel = test_support::makeEdid("BOE", 0x0A1B, 2021, "");
  const std::vector<std::uint8_t> board = test_support::makeEdid("JRY", 0x0505, 2019, "");
};

TEST_F(DrmConnectorEdidTest, FindsTheConnectorOfTheOutputsNameOnAnyCard) {
  EXPECT_EQ(readConnectorEdid(sys.path(), "eDP-1"), panel);
  // card1's DP-1 shows no monitor; card0's is the one.
  const std::vector<std::uint8_t> edid = readConnectorEdid(sys.path(), "DP-1");
  EXPECT_EQ(edid, board);
  EXPECT_EQ(parseEdid(edid)->manufacturerId, "JRY");
  EXPECT_TRUE(readConnectorEdid(sys.path(), "HDMI-A-1").empty());
  EXPECT_TRUE(readConnectorEdid(sys.path(), "DP-2").empty());
  EXPECT_TRUE(readConnectorEdid(sys.path() + "/nonexistent", "DP-1").empty());
}

TEST_F(DrmConnectorEdidTest, TwoCardsShowingDifferentMonitorsUnderOneNameGiveNone) {
  connector("card1", "DP-1", test_support::makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
  EXPECT_TRUE(readConnectorEdid(sys.path(), "DP-1").empty());
}

TEST_F(DrmConnectorEdidTest, ANameFromTheCompositorNeverLeavesTheConnectorFolders) {
  // A file the name would reach if it were taken as a path.
  fs::create_directories(sys.path() + "/secret");
  test_support::TempFolder::write(sys.path() + "/secret/edid", std::string(board.begin(), board.end()));
  connector("card0", "x", board);
  for (const char* name : {"", "DP-1/../../../secret", "DP-1/..", "/DP-1", "..", "DP 1", "x/../x"}) {
    EXPECT_TRUE(readConnectorEdid(sys.path(), name).empty()) << name;
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
