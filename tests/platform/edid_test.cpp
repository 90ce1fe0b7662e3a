#include "platform/linux/display/edid.h"

#include <gtest/gtest.h>

#include "platform/support/xorg_dummy_server.h"

namespace quorrel::linux_backend {
namespace {

TEST(EdidTest, ReadsManufacturerProductCodeYearAndName) {
  auto edid = test_support::makeEdid("JRY", 0x2A11, 2021, "TYPE C");
  auto identity = parseEdid(edid);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->manufacturerId, "JRY");
  EXPECT_EQ(identity->productName, "TYPE C");
  EXPECT_EQ(identity->productCode, 0x2A11);
  EXPECT_EQ(identity->yearOfManufacture, 2021);
  // J=10, R=18, Y=25 packed in five bits each.
  EXPECT_EQ(identity->vendorNumber, (10 << 10) | (18 << 5) | 25);
}

TEST(EdidTest, EmptyNameAndOpenYear) {
  auto edid = test_support::makeEdid("DEL", 7, 1990, "");
  auto identity = parseEdid(edid);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->productName, "");
  EXPECT_FALSE(identity->yearOfManufacture);
}

TEST(EdidTest, RejectsShortOrHeaderlessBlocks) {
  auto edid = test_support::makeEdid("JRY", 1, 2020, "X");
  EXPECT_FALSE(parseEdid(std::span(edid).first(127)));
  edid[0] = 0x01;
  EXPECT_FALSE(parseEdid(edid));
}

TEST(EdidTest, ThirteenCharacterNameWithoutTerminator) {
  auto identity = parseEdid(test_support::makeEdid("ABC", 1, 2020, "ABCDEFGHIJKLM"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->productName, "ABCDEFGHIJKLM");
}

}  // namespace
}  // namespace quorrel::linux_backend
