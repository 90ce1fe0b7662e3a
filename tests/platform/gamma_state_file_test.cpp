#include "platform/linux/display/gamma_state_file.h"
#include "platform/linux/display/plausible_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using test_support::TempFolder;

// A ramp of `size` entries rising to `top` (65535 is the identity).
GammaRamp linearRamp(std::uint16_t top, std::size_t size = 256) {
  GammaRamp ramp;
  for (std::size_t i = 0; i < size; ++i) {
    const auto entry = std::uint16_t(std::size_t(top) * i / (size - 1));
    ramp.red.push_back(entry);
    ramp.green.push_back(entry);
    ramp.blue.push_back(std::uint16_t(entry * 3 / 4));  // A warm ramp, as a night light leaves it.
  }
  return ramp;
}

class GammaStateFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string path = folder / "gamma-0.json";
  const GammaRamp original = linearRamp(0xFFFF);
  const GammaRamp dimmed = linearRamp(0x6000);
  const GammaRamp dimmer = linearRamp(0x3000);
};

TEST_F(GammaStateFileTest, AfterAKillTheNextStartKnowsItsOwnRampAndRestoresTheStoredOriginal) {
  {
    GammaStateFile state(path);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
    ASSERT_TRUE(std::filesystem::exists(path)) << "the original must be on disk before the first dimming write";
    // Later writes only change the digest in place; the last one is what the next start sees.
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmer), 0);
  }  // The program dies here without restoring.
  GammaStateFile next(path);
  EXPECT_EQ(next.originalAtStart("DP-1", dimmer), original);
  EXPECT_TRUE(next.holds("DP-1"));
  // An output the record does not know keeps what it shows.
  EXPECT_EQ(next.originalAtStart("HDMI-1", dimmer), dimmer);
}

TEST_F(GammaStateFileTest, ARampSomeoneElseSetSinceIsTheNewOriginalAndTheRecordIsDropped) {
  {
    GammaStateFile state(path);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
  }
  const GammaRamp foreign = linearRamp(0xC000);
  GammaStateFile next(path);
  EXPECT_EQ(next.originalAtStart("DP-1", foreign), foreign);
  EXPECT_FALSE(next.holds("DP-1"));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A ramp of ours from before the last two is not the one on screen after a kill either.
  {
    GammaStateFile state(path);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmer), 0);
    ASSERT_EQ(state.recordWrite("DP-1", original, linearRamp(0x2000)), 0);
  }
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmed), dimmed);
}

// The record of a ramp reaches the file before the ramp reaches the server: a kill in between
// leaves the ramp written before on screen, which is still the program's.
TEST_F(GammaStateFileTest, AKillBetweenRecordingARampAndWritingItLeavesTheRampBeforeWhichIsOurs) {
  {
    GammaStateFile state(path);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmer), 0);
  }  // Killed before `dimmer` reached the server.
  GammaStateFile next(path);
  EXPECT_EQ(next.originalAtStart("DP-1", dimmed), original);
  // The next run adopts `dimmed`; its first record must keep `dimmed` as the ramp before, since
  // this run too may be killed before its new ramp is written.
  const GammaRamp darkest = linearRamp(0x2000);
  ASSERT_EQ(next.recordWrite("DP-1", original, darkest), 0);
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmed), original);
  // The same ramp recorded twice is one write: the one before it still counts.
  ASSERT_EQ(next.recordWrite("DP-1", original, darkest), 0);
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmed), original);
}

// A record from before the digest of the earlier ramp was kept names only the last ramp.
TEST_F(GammaStateFileTest, ARecordWithOnlyTheLastDigestStillKnowsThatRamp) {
  const auto channel = [](const std::vector<std::uint16_t>& entries) {
    std::string text;
    for (std::uint16_t e : entries) {
      char digits[5];
      std::snprintf(digits, sizeof digits, "%04x", e);
      text += digits;
    }
    return text;
  };
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(GammaStateFile::digest(dimmer)));
  TempFolder::write(path, "{\"outputs\":{\"DP-1\":{\"original\":{\"red\":\"" + channel(original.red) + "\",\"green\":\"" +
                              channel(original.green) + "\",\"blue\":\"" + channel(original.blue) +
                              "\"},\"written\":\"" + digest + "\"}}}");
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmer), original);
}

TEST_F(GammaStateFileTest, ForgettingAnOutputKeepsTheOthersAndTheLastOneRemovesTheFile) {
  GammaStateFile state(path);
  ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
  ASSERT_EQ(state.recordWrite("DP-2", original, dimmer), 0);
  ASSERT_EQ(state.recordWrite("DP-1", original, dimmer), 0);
  ASSERT_EQ(state.forget("DP-2"), 0);
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmer), original);
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-2", dimmer), dimmer);
  GammaStateFile again(path);
  ASSERT_EQ(again.forget("DP-1"), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(GammaStateFileTest, AFileThatDoesNotParseIsSetAsideAndTheRecordStartsEmpty) {
  for (const char* contents : {"{\"outputs\":{\"DP-1\":{\"original\":{\"red\":\"00zz\"}}}}", "not json", "",
                               "{\"outputs\":{\"DP-1\":{\"original\":{\"red\":\"0000\",\"green\":\"0000\","
                               "\"blue\":\"0000\"},\"written\":\"12\"}}}",
                               "{\"outputs\":{\"DP-1\":{\"original\":{\"red\":\"0000\",\"green\":\"0000\","
                               "\"blue\":\"0000\"},\"written\":\"0123456789abcdef\",\"before\":\"x\"}}}"}) {
    TempFolder::write(path, contents);
    GammaStateFile state(path);
    EXPECT_FALSE(state.holds("DP-1")) << contents;
    EXPECT_EQ(TempFolder::read(path + ".bad"), contents);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(GammaStateFileTest, AStoredOriginalThatIsNoPlausibleRampIsSetAsideForTheIdentity) {
  const auto flat = [](std::uint16_t value, std::size_t size = 256) {
    const std::vector<std::uint16_t> channel(size, value);
    return GammaRamp{channel, channel, channel};
  };
  GammaRamp falling = original;
  std::reverse(falling.red.begin(), falling.red.end());
  GammaRamp blackBlue = original;
  std::fill(blackBlue.blue.begin(), blackBlue.blue.end(), 0);
  struct Case {
    const char* name;
    GammaRamp stored;
  };
  const Case cases[] = {
      {"all zeros", flat(0)},
      {"one entry", flat(0xFFFF, 1)},
      {"flat at half scale", flat(0x8000)},
      {"flat at full scale", flat(0xFFFF)},
      {"falling red", falling},
      {"top below a quarter", linearRamp(0x3000)},
      {"one channel black", blackBlue},
      {"another size than the output's", linearRamp(0xFFFF, 128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path + ".bad");
    {
      GammaStateFile state(path);
      ASSERT_EQ(state.recordWrite("DP-1", c.stored, dimmed), 0);
      ASSERT_EQ(state.recordWrite("HDMI-1", original, dimmer), 0);
    }
    const std::string written = TempFolder::read(path);
    {
      GammaStateFile next(path);
      // The program's own ramp is on screen: it counts as dimming the plain colours.
      EXPECT_EQ(next.originalAtStart("DP-1", dimmed), identityRamp(256));
      EXPECT_TRUE(next.holds("DP-1"));
      EXPECT_EQ(TempFolder::read(path + ".bad"), written);
      // The other output's record is kept.
      EXPECT_EQ(next.originalAtStart("HDMI-1", dimmer), original);
    }
    // The identity is what the record names from now on.
    EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmed), identityRamp(256));
    GammaStateFile(path).forget("DP-1");
    GammaStateFile(path).forget("HDMI-1");
  }
  // Where another program's ramp is on screen, that one stays, and the file is set aside too.
  std::filesystem::remove(path + ".bad");
  GammaStateFile(path).recordWrite("DP-1", flat(0), dimmed);
  const GammaRamp foreign = linearRamp(0xC000);
  GammaStateFile next(path);
  EXPECT_EQ(next.originalAtStart("DP-1", foreign), foreign);
  EXPECT_FALSE(next.holds("DP-1"));
  EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
}

TEST(PlausibleRamp, TheIdentityAndATypicalNightLightPass) {
  EXPECT_TRUE(isPlausibleOriginal(identityRamp(256), 256));
  EXPECT_TRUE(isPlausibleOriginal(linearRamp(0x6000), 256));
  EXPECT_EQ(identityRamp(3).red, (std::vector<std::uint16_t>{0, 0x7FFF, 0xFFFF}));
  EXPECT_FALSE(isPlausibleOriginal(identityRamp(256), 255));
}

TEST_F(GammaStateFileTest, TheStateFolderIsMadeOnTheFirstWrite) {
  const std::string nested = folder / "state/quorrel/gamma-0.json";
  GammaStateFile state(nested);
  ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
  EXPECT_EQ(GammaStateFile(nested).originalAtStart("DP-1", dimmed), original);
}

TEST_F(GammaStateFileTest, AFolderThatCannotBeWrittenFailsOnceAndIsNotTriedOnEveryStep) {
  TempFolder::write(folder / "state", "a file where the folder should be");
  GammaStateFile state(folder / "state/gamma-0.json");
  EXPECT_EQ(state.recordWrite("DP-1", original, dimmed), ENOTDIR);
  std::filesystem::remove(folder / "state");
  // The folder could be made now, but the run keeps to its first answer.
  EXPECT_EQ(state.recordWrite("DP-1", original, dimmer), ENOTDIR);
  EXPECT_FALSE(std::filesystem::exists(folder / "state"));
}

TEST(GammaStateFileName, KeepsOnlyPlainCharactersOfTheDisplayNameWithOneNamePerScreen) {
  EXPECT_EQ(gammaStateFileName(":0"), "gamma-0.json");
  EXPECT_EQ(gammaStateFileName(":1.0"), "gamma-1.json");
  EXPECT_EQ(gammaStateFileName(":1.1"), "gamma-1.1.json");
  EXPECT_EQ(gammaStateFileName(":10"), "gamma-10.json");
  EXPECT_EQ(gammaStateFileName("host.example:2.0"), "gamma-host.example2.json");
  EXPECT_EQ(gammaStateFileName("../../etc/x:1"), "gamma-....etcx1.json");
  EXPECT_EQ(gammaStateFileName(""), "gamma-default.json");
}

}  // namespace
}  // namespace quorrel::linux_backend
