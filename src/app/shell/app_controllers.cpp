#include "app/shell/app_controllers.h"

#include "audio/audio_tap_controller.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "update/update_manager.h"

namespace quorrel {

AppControllers::AppControllers(Collaborators collaborators) : c_(collaborators) {}

AppControllers::~AppControllers() {
  // Reverse order of creation.
  updates_.reset();
  keyInterceptor_.reset();
  audio_.reset();
  display_.reset();
}

void AppControllers::create() {
  if (isCreated()) return;
  display_ = DisplayController::create(c_.platform, c_.routingBox, c_.indicator, c_.language);
  platform::Platform& p = c_.platform;
  audio_ = AudioTapController::create({p.audio, p.settings, p.dispatcher, c_.routingBox,
                                       c_.indicator, *display_,
                                       p.bundles.mainBundleIdentifier().value_or("")});
  keyInterceptor_ = MediaKeyInterceptor::create(p.eventTaps, p.dispatcher, c_.routingBox,
                                                *display_, *audio_);
  updates_ = std::make_shared<UpdateManager>(c_.platform, c_.language);
  updates_->removeLeftoverWorkFolders();
}

bool AppControllers::waitForAudioSetup(double seconds) { return !audio_ || audio_->waitForSetupWork(seconds); }

}  // namespace quorrel
