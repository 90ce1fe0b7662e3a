#include "services/launch_at_login_manager.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/sim/system/sim_login_items.h"

namespace quorrel {
namespace {

TEST(LaunchAtLoginManager, MirrorsTheSystemStatusAfterEveryChange) {
  sim::SimLoginItems items;
  items.setStatus(platform::LoginItemService::kStatusEnabled);
  std::ostringstream out;
  LaunchAtLoginManager manager(items, out);
  EXPECT_TRUE(manager.isEnabled());

  manager.setEnabled(false);
  EXPECT_FALSE(manager.isEnabled());
  manager.setEnabled(true);
  EXPECT_TRUE(manager.isEnabled());
  EXPECT_EQ(out.str(), "");
}

TEST(LaunchAtLoginManager, FailureIsPrintedAndTheSwitchFlipsBack) {
  sim::SimLoginItems items;
  items.setFailure("Operation not permitted");
  std::ostringstream out;
  LaunchAtLoginManager manager(items, out);

  manager.setEnabled(true);

  EXPECT_FALSE(manager.isEnabled());
  EXPECT_EQ(out.str(), "[Quorrel] LaunchAtLogin error: Operation not permitted\n");
}

TEST(LaunchAtLoginManager, PendingApprovalCountsAsOff) {
  sim::SimLoginItems items;
  items.setRequiresApproval(true);
  std::ostringstream out;
  LaunchAtLoginManager manager(items, out);
  int notifications = 0;
  auto subscription = manager.isEnabled.subscribe([&](const bool&) { ++notifications; });

  manager.setEnabled(true);

  EXPECT_FALSE(manager.isEnabled());
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorrel
