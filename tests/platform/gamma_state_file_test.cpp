#include "platform/linux/display/gamma_state_file.h"

#include <gtest/gtest.h>

#include <cerrno>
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
  // An earlier ramp of ours is not the last one we wrote either.
  {
    GammaStateFile state(path);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmed), 0);
    ASSERT_EQ(state.recordWrite("DP-1", original, dimmer), 0);
  }
  EXPECT_EQ(GammaStateFile(path).originalAtStart("DP-1", dimmed), dimmed);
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
                               "\"blue\":\"0000\"},\"written\":\"12\"}}}"}) {
    TempFolder::write(path, contents);
    GammaStateFile state(path);
    EXPECT_FALSE(state.holds("DP-1")) << contents;
    EXPECT_EQ(TempFolder::read(path + ".bad"), contents);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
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

TEST(GammaStateFileName, KeepsOnlyPlainCharactersOfTheDisplayName) {
  EXPECT_EQ(gammaStateFileName(":0"), "gamma-0.json");
  EXPECT_EQ(gammaStateFileName(":1.0"), "gamma-1.0.json");
  EXPECT_EQ(gammaStateFileName("../../etc/x:1"), "gamma-....etcx1.json");
  EXPECT_EQ(gammaStateFileName(""), "gamma-default.json");
}

}  // namespace
}  // namespace quorrel::linux_backend
