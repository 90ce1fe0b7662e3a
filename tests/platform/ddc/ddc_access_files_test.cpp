#include <fnmatch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace quorrel::linux_backend {
namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value a rule line matches `key` against, as in KEY=="value".
std::string matchValue(const std::string& rules, const std::string& key) {
  std::smatch m;
  const std::regex pattern("(^|[\\s,])" + std::regex_replace(key, std::regex(R"([{}])"), R"(\$&)") + "==\"([^\"]*)\"");
  for (std::sregex_iterator it(rules.begin(), rules.end(), pattern), end; it != end; ++it) return (*it)[2];
  return {};
}

bool globMatches(const std::string& glob, const char* value) { return ::fnmatch(glob.c_str(), value, 0) == 0; }

TEST(DdcAccessFilesTest, TheModuleIsLoadedAtBoot) {
  const std::string conf = contentsOf(QUORREL_LINUX_DATA_DIR "/modules-load.d/quorrel-i2c-dev.conf");
  EXPECT_NE(conf.find("\ni2c-dev\n"), std::string::npos);
}

TEST(DdcAccessFilesTest, TheRuleOpensOnlyTheBusesOfGraphicsAdaptersToTheGroup) {
  const std::string rules = contentsOf(QUORREL_LINUX_DATA_DIR "/udev/rules.d/60-quorrel-ddc.rules");
  EXPECT_EQ(matchValue(rules, "SUBSYSTEM"), "i2c-dev");
  EXPECT_NE(rules.find("GROUP=\"i2c\""), std::string::npos);
  EXPECT_NE(rules.find("MODE=\"0660\""), std::string::npos);
  const std::string kernel = matchValue(rules, "KERNEL");
  EXPECT_TRUE(globMatches(kernel, "i2c-5"));
  EXPECT_TRUE(globMatches(kernel, "i2c-12"));
  const std::string deviceClass = matchValue(rules, "ATTRS{class}");
  ASSERT_FALSE(deviceClass.empty());
  for (const char* graphics : {"0x030000", "0x030200", "0x038000"}) EXPECT_TRUE(globMatches(deviceClass, graphics)) << graphics;
  // SMBus controllers, host and ISA bridges, USB controllers.
  for (const char* other : {"0x0c0500", "0x060000", "0x060100", "0x0c0330", "0x03"}) {
    EXPECT_FALSE(globMatches(deviceClass, other)) << other;
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
