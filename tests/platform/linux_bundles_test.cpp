#include "platform/linux/system/linux_bundles.h"

#include <gtest/gtest.h>

#include <string>

namespace quorrel::linux_backend {
namespace {

TEST(LinuxBundlesPackageManaged, OnlyTheSystemPrefixBelongsToThePackageManager) {
  const struct {
    const char* executable;
    bool managed;
  } cases[] = {
      {"/usr/bin/quorrel", true},
      {"/usr/lib/quorrel/quorrel", true},
      {"/usr/local/bin/quorrel", false},
      {"/home/ana/Applications/Quorrel.app/Contents/Linux/quorrel", false},
      {"/work/build/release/src/app/quorrel", false},
      {"/tmp/root/usr/bin/quorrel", false},
      {"/usrlocal/bin/quorrel", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const LinuxBundles bundles("com.tovarek.quorrel", "1.0.0", c.executable);
    EXPECT_EQ(bundles.isManagedByPackageManager(), c.managed) << c.executable;
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
