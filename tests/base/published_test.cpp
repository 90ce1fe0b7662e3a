#include "base/published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorrel {
namespace {

TEST(Published, ChangeHandlerRunsBeforeSubscribersOnEveryAssignment) {
  Published<int> value(1);
  std::vector<std::string> events;
  value.setChangeHandler([&](const int& old) { events.push_back("handler " + std::to_string(old)); });
  auto subscription = value.subscribe([&](const int& now) { events.push_back("sub " + std::to_string(now)); });

  value.set(2);
  value.set(2);  // The same value is still an assignment.

  EXPECT_EQ(events, (std::vector<std::string>{"handler 1", "sub 2", "handler 2", "sub 2"}));
}

TEST(Published, AssignmentInsideHandlerDoesNotRecurseAndSubscribersSeeFinalValue) {
  Published<double> volume(0.5);
  int handlerRuns = 0;
  volume.setChangeHandler([&](const double&) {
    ++handlerRuns;
    if (volume() > 1.0) volume.set(1.0);
  });
  std::vector<double> seen;
  auto subscription = volume.subscribe([&](const double& v) { seen.push_back(v); });

  volume.set(1.7);

  EXPECT_EQ(handlerRuns, 1);
  EXPECT_EQ(seen, std::vector<double>{1.0});
}

TEST(Published, ModifyingAnElementCountsAsAChangeAndDroppedSubscriptionsStop) {
  Published<std::vector<int>> list(std::vector<int>{1, 2});
  int notifications = 0;
  auto subscription = list.subscribe([&](const std::vector<int>&) { ++notifications; });

  list.modify([](std::vector<int>& v) { v[1] = 5; });
  EXPECT_EQ(list().at(1), 5);
  EXPECT_EQ(notifications, 1);

  subscription.reset();
  list.set({});
  EXPECT_EQ(notifications, 1);
}

}  // namespace
}  // namespace quorrel
