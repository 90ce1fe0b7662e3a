#include "composition/app_controllers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <type_traits>
#include <thread>

#include "audio/audio_tap_controller.h"
#include "base/thread_dispatch.h"
#include "platform/sim/sim_platform.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"
#include "support/wait_until.h"

namespace quorrel {
namespace {

// The controllers on the simulated machine with real threads, their bridge running, torn down
// in the quit's order: the delegate's bounded shutdown, the wait for the set-up work, then the
// controllers and the platform. Run under AddressSanitizer, a teardown that touched the
// platform after it went would be reported.
class AppControllersQuitTest : public ::testing::Test {
 protected:
  // Runs `fn` on the main queue and returns its result.
  template <class Fn>
  std::invoke_result_t<Fn> onMain(Fn fn) {
    std::packaged_task<std::invoke_result_t<Fn>()> task(std::move(fn));
    auto result = task.get_future();
    mainQueue_.post([&task] { task(); });
    return result.get();
  }

  void SetUp() override {
    mainThread_ = std::thread([this] { mainQueue_.run(); });
    onMain([this] {
      sim_->audio.setDefaultOutput(sim_->audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
      language_ = std::make_unique<AppLanguage>(sim_->settings, sim_->system);
      controllers_ = std::make_unique<AppControllers>(
          AppControllers::Collaborators{sim_->platform(), routingBox_, indicator_, *language_});
      controllers_->create();
    });
    ASSERT_TRUE(test_support::waitUntil([this] { return routingBox_.read().isControllingVolume; },
                                        std::chrono::seconds(10), std::chrono::milliseconds(5)));
  }
  void TearDown() override {
    mainQueue_.stop();
    mainThread_.join();
  }

  RunLoopQueue mainQueue_{"main"};
  ThreadDispatcher dispatch_{mainQueue_};
  std::unique_ptr<sim::SimPlatform> sim_ = std::make_unique<sim::SimPlatform>(dispatch_);
  AtomicRoutingBox routingBox_;
  test_support::RecordingLevelIndicator indicator_;
  std::unique_ptr<AppLanguage> language_;
  std::unique_ptr<AppControllers> controllers_;
  std::thread mainThread_;
};

TEST_F(AppControllersQuitTest, ATeardownThatEndsAfterTheQuitsWaitEndsBeforeThePlatformGoes) {
  sim_->audio.holdTeardown(true);
  onMain([this] { controllers_->audio()->shutdownAndWait(); });
  // The teardown outlasted the quit's wait; it ends at the last moment, while the controllers
  // are being released.
  std::thread release([this] { sim_->audio.holdTeardown(false); });
  const bool settled = onMain([this] {
    const bool done = controllers_->waitForAudioSetup(std::chrono::seconds(10));
    controllers_.reset();
    return done;
  });
  release.join();
  EXPECT_TRUE(settled);
  EXPECT_EQ(sim_->audio.tapCount(), 0u);
  EXPECT_EQ(sim_->audio.aggregateDeviceCount(), 0u);
  sim_.reset();
}

TEST_F(AppControllersQuitTest, ATeardownThatHangsIsReportedSoThatThePlatformIsKept) {
  sim_->audio.holdTeardown(true);
  onMain([this] { controllers_->audio()->shutdownAndWait(); });
  EXPECT_FALSE(onMain([this] { return controllers_->waitForAudioSetup(std::chrono::milliseconds(100)); }));
  // Releasing the hang lets the same wait succeed, and the platform may go.
  sim_->audio.holdTeardown(false);
  EXPECT_TRUE(onMain([this] { return controllers_->waitForAudioSetup(std::chrono::seconds(10)); }));
  onMain([this] { controllers_.reset(); });
  sim_.reset();
}

}  // namespace
}  // namespace quorrel
