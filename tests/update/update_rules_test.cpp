#include <gtest/gtest.h>

#include <algorithm>

#include "update/download_address.h"
#include "update/install_script.h"
#include "update/text_rules.h"
#include "update/update_marker.h"
#include "update/version_order.h"

namespace quorrel::update {
namespace {

using Status = UpdateMarker::Status;

TEST(UpdateMarker, FindsTheMarkerInItsVariants) {
  struct Case {
    const char* page;
    Status status;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {R"(<div id="quorrel-update">1.2.0|https://x/q.zip|de|en</div>)", Status::usable,
       {"1.2.0", "https://x/q.zip", "de", "en"}},
      {"<p>\n<span class=\"m\" id=\"quorrel-update\" hidden>\n  2.0 | u \n</div></span>", Status::usable,
       {"2.0 ", " u"}},
      {R"(<div id="quorrel-update">1.2.0|</div>)", Status::usable, {"1.2.0", ""}},
      {R"(<div id="quorrel-update">1.2.0</div>)", Status::tooFewFields, {}},
      {R"(<div id="quorrel-update"></div>)", Status::tooFewFields, {}},
      {R"(<div id='quorrel-update'>1|u</div>)", Status::missing, {}},
      {R"(<div ID="quorrel-update">1|u</div>)", Status::missing, {}},
      {R"(<div id="quorrel-update")", Status::missing, {}},
      {R"(<div id="quorrel-update">1|u</DIV>)", Status::missing, {}},
      // The closing tag is searched after the ">" that ends the opening tag.
      {R"(</div><div id="quorrel-update">1|u</div>)", Status::usable, {"1", "u"}},
      {"", Status::missing, {}},
  };
  for (const auto& c : cases) {
    const auto marker = readUpdateMarker(c.page);
    EXPECT_EQ(marker.status, c.status) << c.page;
    EXPECT_EQ(marker.fields, c.fields) << c.page;
  }
}

TEST(UpdateMarker, PicksTheNotesByFieldCountAndLanguage) {
  const auto two = readUpdateMarker(R"(<div id="quorrel-update">1|u</div>)");
  const auto three = readUpdateMarker(R"(<div id="quorrel-update">1|u|Deutsch</div>)");
  const auto four = readUpdateMarker(R"(<div id="quorrel-update">1|u|Deutsch|English|x</div>)");
  EXPECT_EQ(releaseNotesFor(two, true), "");
  EXPECT_EQ(releaseNotesFor(two, false), "");
  EXPECT_EQ(releaseNotesFor(three, true), "Deutsch");
  EXPECT_EQ(releaseNotesFor(three, false), "Deutsch");
  EXPECT_EQ(releaseNotesFor(four, true), "English");
  EXPECT_EQ(releaseNotesFor(four, false), "Deutsch");
}

TEST(UpdateMarker, CleansNotesInOrder) {
  EXPECT_EQ(cleanReleaseNotes("&amp;bull; A"), "&bull; A");
  EXPECT_EQ(cleanReleaseNotes("Fixes:&bull; A&bull; B"), "Fixes:\n• A\n• B");
  EXPECT_EQ(cleanReleaseNotes("&bull; A &amp; B &lt;"), "• A & B &lt;");
  EXPECT_EQ(cleanReleaseNotes(" \n Text\xC2\xA0\n"), "Text");
}

TEST(UpdateMarker, CapsLongNotesByLinesAndBytesWithoutSplittingACharacter) {
  const auto lines = [](int count) {
    std::string text = "Fixes:";
    for (int i = 0; i < count; ++i) text += "\n• fix " + std::to_string(i);
    return text;
  };
  // Within both limits nothing changes.
  EXPECT_EQ(capReleaseNotes(lines(29)), lines(29));
  EXPECT_EQ(capReleaseNotes(""), "");
  // One line more than the cap: the first thirty stay, and the cut is shown.
  EXPECT_EQ(capReleaseNotes(lines(30)), lines(29) + "\n…");
  // A megabyte of bullets, as a hostile page sends them, through the whole cleaning.
  std::string bullets;
  for (int i = 0; i < 70000; ++i) bullets += "&bull; x ";
  const UpdateMarker marker = readUpdateMarker("<div id=\"quorrel-update\">2.0|u|" + bullets + "|" + bullets + "</div>");
  const std::string notes = releaseNotesFor(marker, true);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 30);
  EXPECT_TRUE(notes.ends_with("\n…"));
  // One line beyond the byte cap (a cut that falls inside a character) ends at a whole one.
  std::string umlauts = "a";
  for (int i = 0; i < 2000; ++i) umlauts += "ä";
  const std::string capped = capReleaseNotes(umlauts);
  EXPECT_TRUE(isValidUTF8(capped));
  EXPECT_LE(capped.size(), kMaxReleaseNoteBytes + std::string("…").size());
  EXPECT_TRUE(capped.ends_with("ä…"));
}

TEST(VersionOrder, ComparesDigitRunsByValue) {
  struct Case {
    const char* candidate;
    const char* installed;
    bool newer;
  };
  const Case cases[] = {
      {"1.10", "1.9", true},   {"1.9", "1.10", false},  {"1.0.0", "1.0.0", false},
      {"1.0.1", "1.0.0", true}, {"1.0.0.1", "1.0.0", true}, {"1.0", "1.0.0", false},
      {"2.0", "10.0", false},  {"1.0b", "1.0a", true},   {"1.01", "1.1", false},
      {"99999999999999999999999", "9999999999999999999999", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.installed), c.newer) << c.candidate << " vs " << c.installed;
  }
}

TEST(TextRules, TellsWellFormedUTF8) {
  EXPECT_TRUE(isValidUTF8("plain ä € 𝄞"));
  EXPECT_FALSE(isValidUTF8("\xFF"));
  EXPECT_FALSE(isValidUTF8("\xC3"));           // cut short
  EXPECT_FALSE(isValidUTF8("\xC0\xAF"));       // overlong
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));   // surrogate
  EXPECT_FALSE(isValidUTF8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

TEST(DownloadAddress, AcceptsOnlyAbsoluteWebAddressesAndEncodesWhatALenientParserWould) {
  struct Case {
    const char* text;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"https://tovarek.com/quorrel/Quorrel-1.2.zip", "https://tovarek.com/quorrel/Quorrel-1.2.zip"},
      {"HTTP://127.0.0.1:8080/a%20b.zip?x=1#f", "HTTP://127.0.0.1:8080/a%20b.zip?x=1#f"},
      {"http://localhost/a.zip", "http://localhost/a.zip"},
      {"http://[::1]:80/a.zip", "http://[::1]:80/a.zip"},
      {"http://127.255.0.9?x", "http://127.255.0.9?x"},
      {"http://host:8080/a.zip", std::nullopt},
      {"http://tovarek.com/quorrel/Quorrel-2.0.zip", std::nullopt},
      {"http://127.0.0.1.example.com/a.zip", std::nullopt},
      {"http://127.0.0.1@example.com/a.zip", std::nullopt},
      {"http://example.com#@127.0.0.1/a.zip", std::nullopt},
      {"http://127.0.0.256/a.zip", std::nullopt},
      {"http://localhost.example/a.zip", std::nullopt},
      {"https://user@host:443/a.zip", "https://user@host:443/a.zip"},
      {"https://host/Quorrel 2.0.zip", "https://host/Quorrel%202.0.zip"},
      {"https://host/ä.zip", "https://host/%C3%A4.zip"},
      {"https://host/a.zip?name=\"x\"&b={1}", "https://host/a.zip?name=%22x%22&b=%7B1%7D"},
      {"https://host?q=ü", "https://host?q=%C3%BC"},
      {"https://bücher.example/a.zip", std::nullopt},
      {"https://host name/a.zip", std::nullopt},
      {"https://host/a\tb.zip", std::nullopt},
      {"https://host/a\nb.zip", std::nullopt},
      {"not a url", std::nullopt},
      {"https://", std::nullopt},
      {"/relative/path.zip", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://host/a%zz", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDownloadAddress(c.text), c.address) << c.text;
}

TEST(InstallScript, ReadsAsTabled) {
  const platform::InstallCommands macCommands{
      R"(/usr/bin/osascript -e "do shell script \"rm -rf '$OLD_APP' && mv '$NEW_APP' '$OLD_APP'\" with administrator privileges")",
      R"(/usr/bin/xattr -cr "$OLD_APP" 2>/dev/null)", R"(/usr/bin/open "$OLD_APP")"};
  const std::string script = composeInstallScript(
      {"/Applications/Quorrel.app", "/tmp/W/extracted/Quorrel.app", "/tmp/W", 4242}, macCommands);
  EXPECT_EQ(script, R"(#!/bin/bash
OLD_APP="/Applications/Quorrel.app"
NEW_APP="/tmp/W/extracted/Quorrel.app"
WORK_DIR="/tmp/W"
PID=4242
for i in {1..6}; do
    kill -0 $PID 2>/dev/null || break
    sleep 0.4
done
kill -TERM $PID 2>/dev/null
sleep 0.5
if rm -rf "$OLD_APP" 2>/dev/null && mv "$NEW_APP" "$OLD_APP" 2>/dev/null; then
    :
else
    /usr/bin/osascript -e "do shell script \"rm -rf '$OLD_APP' && mv '$NEW_APP' '$OLD_APP'\" with administrator privileges"
fi
/usr/bin/xattr -cr "$OLD_APP" 2>/dev/null
/usr/bin/open "$OLD_APP"
rm -rf "$WORK_DIR")");
}

TEST(InstallScript, LeavesOutAnAbsentAttributeLine) {
  const std::string script = composeInstallScript({"/o.app", "/n.app", "/w", 1}, {"retry", std::nullopt, "relaunch"});
  EXPECT_NE(script.find("    retry\nfi\nrelaunch\nrm -rf \"$WORK_DIR\""), std::string::npos);
}

TEST(InstallScript, RefusesCharactersThatLeaveTheQuotes) {
  EXPECT_FALSE(hasForbiddenScriptCharacter("/Applications/My Apps (2)/Quorrel.app"));
  for (const char* bad : {"/a\"b", "/a'b", "/a\\b", "/a$b", "/a`b", "/a\nb", "/a\rb"}) {
    EXPECT_TRUE(hasForbiddenScriptCharacter(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorrel::update
