#include "composition/app_controllers.h"

#include "audio/audio_tap_controller.h"
#include "audio/own_volume_keys.h"
#include "base/sequence_check.h"
#include "display/display_controller.h"
#include "display/night_light_controller.h"
#include "keys/media_key_interceptor.h"
#include "update/update_manager.h"

namespace quorrel {

AppControllers::AppControllers(Collaborators collaborators) : collaborators_(collaborators) {}

AppControllers::~AppControllers() {
  // Reverse order of creation.
  updates_.reset();
  keyInterceptor_.reset();
  ownVolumeKeys_.reset();
  audio_.reset();
  nightLight_.reset();
  display_.reset();
}

void AppControllers::create() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (isCreated()) return;
  platform::Platform& p = collaborators_.platform;
  AtomicRoutingBox& routingBox = collaborators_.routingBox;
  LevelIndicator& indicator = collaborators_.indicator;
  const AppLanguage& language = collaborators_.language;
  display_ = DisplayController::create(
      {p.dispatcher, p.settings, p.windowing, p.displays, routingBox, indicator, language});
  nightLight_ = NightLightController::create({p.dispatcher, p.settings, p.wallClock, p.displays, *display_});
  audio_ = AudioTapController::create({p.audio, p.settings, p.dispatcher, routingBox, indicator,
                                       *display_, p.bundles.mainBundleIdentifier().value_or("")});
  ownVolumeKeys_ = std::make_unique<OwnVolumeKeys>(OwnVolumeKeys::Collaborators{p.audio, indicator, *display_});
  keyInterceptor_ =
      MediaKeyInterceptor::create({p.eventTaps, p.dispatcher, routingBox, *display_, *audio_});
  updates_ = UpdateManager::create({p.dispatcher, p.settings, p.network, p.bundles, p.files,
                                   p.processes, p.codeSignature, p.alerts, p.application, p.system,
                                   language});
  updates_->removeLeftoverWorkFolders();
}

bool AppControllers::waitForAudioSetup(Duration timeout) {
  QUORREL_CHECK_MAIN_QUEUE();
  return !audio_ || audio_->waitForSetupWork(timeout);
}

}  // namespace quorrel
