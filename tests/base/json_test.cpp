#include "base/json.h"

#include <gtest/gtest.h>

namespace quorrel::json {
namespace {

TEST(Json, RoundTripsTheKindsSettingsUse) {
  Object table{{"5K iMac Display#1234", 0.35}, {"Gerät „ä“", 1.0}};
  Value doc(Object{{"flag", true}, {"volume", 0.7}, {"lang", "de"}, {"table", table}});

  const std::string text = serialize(doc, true);
  auto parsed = parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, doc);
  EXPECT_EQ(*parse(serialize(doc)), doc);
}

TEST(Json, DecodesEscapesAndRejectsMalformedDocuments) {
  auto s = parse(R"("a\"b\\c\u00e4\ud83d\ude00")");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->as<std::string>(), "a\"b\\c\xC3\xA4\xF0\x9F\x98\x80");

  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "01", "1.", "tru", "{\"a\":1} x",
                          "\"unterminated", "{\"a\" 1}", "1e999"}) {
    std::string error;
    EXPECT_FALSE(parse(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  EXPECT_FALSE(parse(std::string(500, '[') + std::string(500, ']')));
}

}  // namespace
}  // namespace quorrel::json
