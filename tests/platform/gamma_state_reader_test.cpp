#include "platform/linux/display/gamma_state_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/display/gamma_state_file.h"
#include "platform/support/gamma_state_tree_reader.h"
#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using test_support::parseGammaStateRecordThroughTree;
using test_support::sameReading;
using test_support::TempFolder;

const std::string kOriginal = R"({"red":"0000ffff","green":"0000ffff","blue":"0000bfff"})";
const std::string kEntry = R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef","before":"fedcba9876543210"})";

std::string recordOf(const std::string& entry, const std::string& name = "DP-1") {
  return R"({"outputs":{")" + name + R"(":)" + entry + "}}";
}

std::string nested(int containers) { return std::string(containers, '[') + std::string(containers, ']'); }

struct Case {
  const char* what;
  std::string text;
  bool accepted;
};

// Every case is read by both readers: the one-pass reader must accept and refuse exactly what
// the reading through the general JSON reader's tree does, with the same entries.
std::vector<Case> cases() {
  return {
      {"the record as written", recordOf(kEntry), true},
      {"an older record without the earlier digest", recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef"})"), true},
      {"no outputs yet", R"({"outputs":{}})", true},
      {"a byte order mark and white space between all tokens",
       "\xEF\xBB\xBF \t\r\n{ \"outputs\" :\n{\"DP-1\"\t: " + kEntry + " } }\n", true},
      {"members the record does not know, of every kind",
       R"({"version":1,"outputs":{"DP-1":{"note":[1,-0.5e+3,0,true,false,null,{"a":[]},"\u00e9"],"original":)"
       R"({"alpha":"x","red":"0000ffff","green":"0000ffff","blue":"0000bfff"},"written":"0123456789abcdef"}},"z":{}})",
       true},
      {"hex digits and names written as escapes",
       recordOf(R"({"original":{"red":"\u0030000ffff","green":"0000ffff","blue":"0000bfff"},"written":"0123456789abcde\u0066"})",
                "\\u0044P-1"),
       true},
      {"a name holding a byte that is not UTF-8", recordOf(kEntry, "DP\xFF-1"), true},
      {"a name holding a cut UTF-8 sequence", recordOf(kEntry, "DP\xE2\x82"), true},
      {"a name holding an unpaired surrogate", recordOf(kEntry, "DP\\ud800-1"), true},
      {"a name holding a low surrogate alone", recordOf(kEntry, "DP\\udc00\\ud800\\udc00"), true},
      {"a name holding a surrogate pair and escapes", recordOf(kEntry, "DP\\ud83d\\ude00\\n\\\"\\/\\b\\f\\r\\t\\u0000"), true},
      {"a name holding UTF-8", recordOf(kEntry, "Bildschirm \xC3\xA4\xF0\x9F\x98\x80"), true},
      {"a field given twice: the last counts",
       recordOf(R"({"written":"x","original":)" + kOriginal + R"(,"written":"0123456789abcdef","before":5,"before":"fedcba9876543210"})"),
       true},
      {"a channel given twice: the last counts",
       recordOf(R"({"original":{"red":"zz","red":"0000ffff","green":"0000ffff","blue":"0000bfff"},"written":"0123456789abcdef"})"),
       true},
      {"an original given twice: the last counts alone",
       recordOf(R"({"original":{"red":"0000"},"original":)" + kOriginal + R"(,"written":"0123456789abcdef"})"), true},
      {"an output given twice: the last counts", R"({"outputs":{"DP-1":5,"DP-1":)" + kEntry + "}}", true},
      {"outputs given twice: the last counts", R"({"outputs":{"DP-1":5},"outputs":{"DP-2":)" + kEntry + "}}", true},
      {"200 containers open at once", R"({"outputs":{},"deep":)" + nested(199) + "}", true},
      {"a number too small for a double reads as zero",
       R"({"outputs":{},"n":[1e-400,-2e-324,1E-99999999999999999999,0e99999999999999999999,0.0e+400]})", true},
      {"the largest double and a long fraction", R"({"outputs":{},"n":[1.7976931348623157e308,0.)" + std::string(400, '0') + "1e400]}", true},
      {"a whole number beyond 64 bits", R"({"outputs":{},"n":)" + std::string(300, '9') + "}", true},

      {"201 containers open at once", R"({"outputs":{},"deep":)" + nested(200) + "}", false},
      {"a number beyond a double", R"({"outputs":{},"n":1e400})", false},
      {"a number beyond a double by its exponent alone", R"({"outputs":{},"n":0.001e99999999999999999999})", false},
      {"a negative number beyond a double", R"({"outputs":{},"n":-1.8e308})", false},
      {"a whole number beyond a double", R"({"outputs":{},"n":)" + std::string(310, '9') + "}", false},
      {"a number with a leading zero", R"({"outputs":{},"n":01})", false},
      {"a number without digits after the point", R"({"outputs":{},"n":1.})", false},
      {"a number without exponent digits", R"({"outputs":{},"n":1e+})", false},
      {"a number with a plus sign", R"({"outputs":{},"n":+1})", false},
      {"a short digest", recordOf(R"({"original":)" + kOriginal + R"(,"written":"12"})"), false},
      {"a digest of seventeen digits", recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef0"})"), false},
      {"a digest in capitals", recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789ABCDEF"})"), false},
      {"an earlier digest that is no digest", recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef","before":"x"})"), false},
      {"an earlier digest that is a number", recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef","before":5})"), false},
      {"no digest", recordOf(R"({"original":)" + kOriginal + "}"), false},
      {"a channel of other digits", recordOf(R"({"original":{"red":"00zz","green":"0000","blue":"0000"},"written":"0123456789abcdef"})"), false},
      {"a channel in capitals", recordOf(R"({"original":{"red":"FFFF","green":"ffff","blue":"ffff"},"written":"0123456789abcdef"})"), false},
      {"an empty channel", recordOf(R"({"original":{"red":"","green":"","blue":""},"written":"0123456789abcdef"})"), false},
      {"a channel cut within an entry", recordOf(R"({"original":{"red":"000","green":"0000","blue":"0000"},"written":"0123456789abcdef"})"), false},
      {"channels of other lengths", recordOf(R"({"original":{"red":"00000000","green":"0000","blue":"0000"},"written":"0123456789abcdef"})"), false},
      {"a channel missing", recordOf(R"({"original":{"red":"0000","blue":"0000"},"written":"0123456789abcdef"})"), false},
      {"a channel that is a number", recordOf(R"({"original":{"red":0,"green":"0000","blue":"0000"},"written":"0123456789abcdef"})"), false},
      {"a channel holding a name's escape", recordOf(R"({"original":{"red":"\u00e9000","green":"0000","blue":"0000"},"written":"0123456789abcdef"})"), false},
      {"an original that is no object", recordOf(R"({"original":"0000","written":"0123456789abcdef"})"), false},
      {"an original given twice, the last broken", recordOf(R"({"original":)" + kOriginal + R"(,"original":[],"written":"0123456789abcdef"})"), false},
      {"a field given twice, the last broken", recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef","written":1})"), false},
      {"an output that is no object", recordOf("[]"), false},
      {"an output given twice, the last broken", R"({"outputs":{"DP-1":)" + kEntry + R"(,"DP-1":null}})", false},
      {"one broken output among good ones", R"({"outputs":{"DP-1":)" + kEntry + R"(,"DP-2":{},"DP-3":)" + kEntry + "}}", false},
      {"outputs given twice, the last no object", R"({"outputs":{"DP-1":)" + kEntry + R"(},"outputs":[]})", false},
      {"outputs that are no object", R"({"outputs":[]})", false},
      {"no outputs", R"({"version":1})", false},
      {"a document that is no object", "[" + recordOf(kEntry) + "]", false},
      {"not JSON", "not json", false},
      {"nothing", "", false},
      {"white space alone", " \n", false},
      {"text after the document", recordOf(kEntry) + "x", false},
      {"a second document", recordOf(kEntry) + "{}", false},
      {"a NUL and anything after the document", recordOf(kEntry) + " " + std::string(1, '\0') + "\xFFx", true},
      {"a NUL within the document", "{\"outputs\":{}" + std::string(1, '\0') + "}", false},
      {"a NUL before the document", std::string(1, '\0') + recordOf(kEntry), false},
      {"a cut document", recordOf(kEntry).substr(0, 40), false},
      {"a comma before a closing brace", R"({"outputs":{},})", false},
      {"a comment", "{\"outputs\":{}/* */}", false},
      {"a name in single quotes", "{'outputs':{}}", false},
      {"a control character in a name", recordOf(kEntry, "DP\x01"), false},
      {"an unknown escape", recordOf(kEntry, "DP\\x41"), false},
      {"an escape of three digits", recordOf(kEntry, "DP\\u12G4"), false},
      {"an escaped byte that is not UTF-8", recordOf(kEntry, "DP\\\xC3\xA4"), false},
      {"a cut escape", R"({"outputs":{"\u00)", false},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + recordOf(kEntry), false},
      {"a cut byte order mark", "\xEF\xBB" + recordOf(kEntry), false},
      {"a byte that is not UTF-8 outside a string", "{\"outputs\":{}\xFF}", false},
      {"a misspelt literal", R"({"outputs":{},"n":tru})", false},
      {"a literal run on", R"({"outputs":{},"n":nulls})", false},
      {"a capitalised literal", R"({"outputs":{},"n":True})", false},
  };
}

TEST(GammaStateReader, AcceptsAndRefusesExactlyWhatTheTreeReadingDoes) {
  for (const Case& c : cases()) {
    const auto read = parseGammaStateRecord(c.text);
    EXPECT_EQ(read.has_value(), c.accepted) << c.what;
    EXPECT_TRUE(sameReading(read, parseGammaStateRecordThroughTree(c.text))) << c.what;
  }
}

TEST(GammaStateReader, ReadsTheEntryWithItsRampDigestsAndName) {
  const auto read = parseGammaStateRecord(recordOf(kEntry));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  const GammaStateEntry& entry = read->at("DP-1");
  EXPECT_EQ(entry.original, (GammaRamp{{0x0000, 0xFFFF}, {0x0000, 0xFFFF}, {0x0000, 0xBFFF}}));
  EXPECT_EQ(entry.written, 0x0123456789abcdefu);
  EXPECT_EQ(entry.before, 0xfedcba9876543210u);
  // Without the earlier digest the earlier ramp is the last one.
  const auto older = parseGammaStateRecord(recordOf(R"({"original":)" + kOriginal + R"(,"written":"0123456789abcdef"})"));
  ASSERT_TRUE(older);
  EXPECT_EQ(older->at("DP-1").before, 0x0123456789abcdefu);
  // Names read as the general reader reads them.
  for (const auto& [written, name] : std::vector<std::pair<std::string, std::string>>{
           {"\\u0044P-1", "DP-1"},
           {"DP\xFF-1", "DP\xEF\xBF\xBD-1"},
           {"DP\\ud800-1", "DP\xEF\xBF\xBD-1"},
           {"\\ud83d\\ude00\\u0000", std::string("\xF0\x9F\x98\x80\0", 5)}}) {
    const auto named = parseGammaStateRecord(recordOf(kEntry, written));
    ASSERT_TRUE(named) << written;
    EXPECT_EQ(named->count(name), 1u) << written;
  }
}

// What the program writes reads back the same through both readers, names that need escapes too.
TEST(GammaStateReader, ReadsWhatTheProgramWrites) {
  TempFolder folder;
  const std::string path = folder / "gamma-0.json";
  GammaRamp original;
  GammaRamp dimmed;
  for (std::uint32_t i = 0; i < 1024; ++i) {
    for (auto* channel : {&original.red, &original.green, &original.blue}) channel->push_back(std::uint16_t(i * 64));
    for (auto* channel : {&dimmed.red, &dimmed.green, &dimmed.blue}) channel->push_back(std::uint16_t(i * 32));
  }
  const std::vector<std::string> names = {"DP-1", "HDMI \"A\"\\1", std::string("eDP\x01\xC3\xA4", 6)};
  {
    GammaStateFile state(path);
    for (const std::string& name : names) ASSERT_EQ(state.recordWrite(name, original, dimmed), 0);
    ASSERT_EQ(state.recordWrite("DP-1", original, original), 0);
  }
  const std::string text = TempFolder::read(path);
  const auto read = parseGammaStateRecord(text);
  ASSERT_TRUE(read);
  EXPECT_TRUE(sameReading(read, parseGammaStateRecordThroughTree(text)));
  ASSERT_EQ(read->size(), names.size());
  for (const std::string& name : names) {
    ASSERT_EQ(read->count(name), 1u) << name;
    EXPECT_EQ(read->at(name).original, original);
  }
  EXPECT_EQ(read->at("DP-1").written, GammaStateFile::digest(original));
  EXPECT_EQ(read->at("DP-1").before, GammaStateFile::digest(dimmed));
}

}  // namespace
}  // namespace quorrel::linux_backend
