#include "base/text.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

TEST(TextTest, CaseMappingChangesOnlyASCIILetters) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Quorrel Q", "quorrel q", "QUORREL Q"},
      {"HDMI-2 @ 60Hz", "hdmi-2 @ 60hz", "HDMI-2 @ 60HZ"},
      // UTF-8 bytes are left alone whatever the locale says about them.
      {"Größe Ä", "größe Ä", "GRößE Ä"},
      {"\xc0\xe0\xff", "\xc0\xe0\xff", "\xc0\xe0\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asciiLowercased(c.text), c.lower) << c.text;
    EXPECT_EQ(asciiUppercased(c.text), c.upper) << c.text;
  }
}

}  // namespace
}  // namespace quorrel
