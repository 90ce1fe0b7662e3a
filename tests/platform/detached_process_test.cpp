#include "platform/linux/system/detached_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "support/wait_until.h"
#include "temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using test_support::TempFolder;

TEST(DetachedProcess, PassesArgumentsVerbatimWithoutAShell) {
  TempFolder folder;
  const std::string result = folder / "argument";
  const std::string argument = "a b; $(echo no) `echo no` 'q' \"d\"";
  // The shell here only writes what it receives as its $1.
  ASSERT_EQ(startDetachedProcess({"sh", "-c", "printf %s \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                                  result, argument}),
            0);
  // A real process: wait for its file on the wall clock.
  EXPECT_TRUE(test_support::waitUntil([&] { return std::filesystem::exists(result); },
                                      std::chrono::seconds(10)));
  EXPECT_EQ(TempFolder::read(result), argument);
  EXPECT_EQ(startDetachedProcess({"quorrel-no-such-program"}), ENOENT);
}

}  // namespace
}  // namespace quorrel::linux_backend
