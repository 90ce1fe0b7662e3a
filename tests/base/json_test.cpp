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

TEST(Json, WholeNumbersAreWrittenAsIntegers) {
  const struct {
    double number;
    const char* text;
  } cases[] = {{5, "5"}, {-3, "-3"}, {0, "0"}, {0.5, "0.5"}, {-0.0, "-0.0"}, {9007199254740992.0, "9007199254740992"},
               {1e300, "1e+300"}};
  for (const auto& c : cases) {
    EXPECT_EQ(serialize(Value(c.number)), c.text) << c.number;
    EXPECT_EQ(*parse(c.text), Value(c.number)) << c.text;
  }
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

// True when `text` is well-formed UTF-8.
bool isValidUTF8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                                              : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    if (lead == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return false;  // a surrogate
    i += length;
  }
  return true;
}

TEST(Json, WhatCannotBeUTF8ReadsAndWritesAsTheReplacementCharacter) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  };
  const Case cases[] = {
      {"lone high surrogate", R"("a\ud800b")", "a" + kReplacement + "b"},
      {"lone low surrogate", R"("\udc00")", kReplacement},
      {"high surrogate before a letter escape", R"("\ud83d\u0041")", kReplacement + "A"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"escaped backslash before u", R"("\\ud800")", "\\ud800"},
      {"stray continuation byte", "\"a\x80" "b\"", "a" + kReplacement + "b"},
      {"Latin-1 byte", "\"Gr\xFC\xDF" "e\"", "Gr" + kReplacement + kReplacement + "e"},
      {"overlong slash", "\"\xC0\xAF\"", kReplacement + kReplacement},
      {"encoded surrogate", "\"\xED\xA0\x80\"", kReplacement + kReplacement + kReplacement},
      {"cut sequence", "\"\xE2\x82\"", kReplacement + kReplacement},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.document);
    ASSERT_TRUE(parsed) << c.name;
    ASSERT_TRUE(parsed->as<std::string>()) << c.name;
    EXPECT_EQ(*parsed->as<std::string>(), c.expected) << c.name;
    EXPECT_TRUE(isValidUTF8(serialize(*parsed))) << c.name;
  }

  // Text made in the program with bytes that are not UTF-8 is written as valid UTF-8 too, in
  // values and keys alike.
  const Value made(Object{{"Ger\xE4t", "caf\xE9 \xF0\x9F"}});
  const std::string written = serialize(made, true);
  EXPECT_TRUE(isValidUTF8(written)) << written;
  EXPECT_EQ(*parse(written), Value(Object{{"Ger" + kReplacement + "t", "caf" + kReplacement + " " + kReplacement}}));
}

TEST(Json, StoredSettingsFilesReadTheSame) {
  // A file as earlier versions wrote it: sorted keys, two-space indent, integral doubles bare.
  const std::string stored =
      "{\n  \"quorrel_audio_boost\": true,\n  \"quorrel_audio_volume\": 1,\n"
      "  \"quorrel_brightness\": {\n    \"DELL U2720Q#42\": 0.35\n  },\n  \"quorrel_language\": \"de\"\n}\n";
  const Value expected(Object{{"quorrel_audio_boost", true},
                              {"quorrel_audio_volume", 1.0},
                              {"quorrel_brightness", Object{{"DELL U2720Q#42", 0.35}}},
                              {"quorrel_language", "de"}});
  auto parsed = parse(stored);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, expected);
  EXPECT_EQ(*parse(serialize(expected, true)), expected);
  EXPECT_EQ(serialize(Value(Object{{"b", 0.5}, {"a", Array{nullptr, false}}})), R"({"a":[null,false],"b":0.5})");
}

}  // namespace
}  // namespace quorrel::json
