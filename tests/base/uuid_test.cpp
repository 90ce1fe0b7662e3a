#include "base/uuid.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorrel {
namespace {

TEST(UUID, UpperCaseCanonicalFormAndFreshEachTime) {
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  const std::string a = makeUUIDString();
  const std::string b = makeUUIDString();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorrel
