// Qt sets the process locale from the session's environment; in a German or a Turkish session the
// C library's number formatting and case mapping change with it. What the program writes and
// compares must not: numbers keep their point and ASCII case mapping keeps every letter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/format.h"
#include "base/text.h"

namespace quorrel {
namespace {

// Generates the locale with localedef into a folder of its own and switches the process to it;
// restores the "C" locale at the end.
class SessionLocale {
 public:
  explicit SessionLocale(const std::string& name) {
    char pattern[] = "/tmp/quorrel-locales-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    const std::string source = name.substr(0, name.find('.'));
    const std::string command =
        "localedef -i " + source + " -f UTF-8 " + folder_ + "/" + name + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    active_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
  }
  ~SessionLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  bool active() const { return active_; }

 private:
  std::string folder_;
  bool active_ = false;
};

TEST(LocaleIndependence, NumbersKeepTheirPointInAGermanSession) {
  SessionLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << "localedef could not make de_DE.UTF-8 (Debian package locales)";
  // The C library now writes a comma; the program's formatting does not.
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.3f", 0.49);
  ASSERT_STREQ(printed, "0,490");
  EXPECT_EQ(formatFixed(0.49, 3), "0.490");
  EXPECT_EQ(formatFixed(-1234.5678, 2), "-1234.57");
  EXPECT_EQ(formatShortestFloat(0.49f), "0.49");
}

TEST(LocaleIndependence, CaseMappingKeepsEveryLetterInATurkishSession) {
  SessionLocale turkish("tr_TR.UTF-8");
  if (!turkish.active()) GTEST_SKIP() << "localedef could not make tr_TR.UTF-8 (Debian package locales)";
  // The C library maps "i" to no capital of its own here; the program's mapping does.
  ASSERT_NE(std::toupper(static_cast<unsigned char>('i')), 'I');
  EXPECT_EQ(asciiUppercased("background music"), "BACKGROUND MUSIC");
  EXPECT_EQ(asciiLowercased("BACKGROUND MUSIC"), "background music");
}

}  // namespace
}  // namespace quorrel
