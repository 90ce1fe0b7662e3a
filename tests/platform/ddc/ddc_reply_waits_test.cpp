#include "platform/linux/display/ddc_reply_waits.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

const Bytes kSlow(128, 0x11);
const Bytes kTwin(128, 0x12);

TEST(DdcReplyWaitsTest, AWaitThatWorkedIsKeptPerEdidForTheNextStart) {
  test_support::TempFolder state;
  const std::string folder = state / "quorrel";  // Made when first needed.
  {
    DdcReplyWaits waits(folder);
    EXPECT_EQ(waits.waitFor(kSlow), milliseconds(40));
    waits.remember(kSlow, milliseconds(160));
    waits.remember(kSlow, std::chrono::microseconds(199500));  // Kept in whole milliseconds, rounded up.
    EXPECT_EQ(waits.waitFor(kSlow), milliseconds(200));
  }
  DdcReplyWaits next(folder);
  EXPECT_EQ(next.waitFor(kSlow), milliseconds(200));
  EXPECT_EQ(next.waitFor(kTwin), milliseconds(40));
  EXPECT_NE(DdcReplyWaits::keyOf(kSlow), DdcReplyWaits::keyOf(kTwin));
}

TEST(DdcReplyWaitsTest, AFileItCannotUseCountsAsEmptyForWhatItCannotUse) {
  const std::string slow = DdcReplyWaits::keyOf(kSlow);
  const std::string twin = DdcReplyWaits::keyOf(kTwin);
  const struct {
    const char* name;
    std::string contents;
    milliseconds slowWait;
    milliseconds twinWait;
  } cases[] = {
      {"good", "{\"" + slow + "\": 80, \"" + twin + "\": 120}", milliseconds(80), milliseconds(120)},
      {"not JSON", "{\"" + slow + "\": 80", milliseconds(40), milliseconds(40)},
      {"not a table", "[80]", milliseconds(40), milliseconds(40)},
      {"out of range", "{\"" + slow + "\": 5000, \"" + twin + "\": 10}", milliseconds(40), milliseconds(40)},
      {"not a number", "{\"" + slow + "\": \"80\", \"" + twin + "\": 90}", milliseconds(40), milliseconds(90)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder state;
    test_support::TempFolder::write(state / DdcReplyWaits::kFileName, c.contents);
    DdcReplyWaits waits(state.path());
    EXPECT_EQ(waits.waitFor(kSlow), c.slowWait);
    EXPECT_EQ(waits.waitFor(kTwin), c.twinWait);
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
