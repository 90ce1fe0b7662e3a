#pragma once

#include <memory>

#include "base/dispatch.h"
#include "interfaces/key_routing_snapshot.h"

namespace quorrel {

class AppLanguage;
class AudioTapController;
class DisplayController;
class LevelIndicator;
class MediaKeyInterceptor;
class NightLightController;
class OwnVolumeKeys;
class UpdateManager;

namespace platform {
struct Platform;
}

// The program's long-lived controllers, created here and nowhere else. `create` makes them in
// start-up order, each beginning its own work as it is created; they are destroyed in the
// reverse order. The accessors give nullptr before `create`. Main thread only.
class AppControllers {
 public:
  struct Collaborators {
    platform::Platform& platform;
    // The key interceptor's routing box; the display and audio controllers write into it.
    AtomicRoutingBox& routingBox;
    LevelIndicator& indicator;
    const AppLanguage& language;
  };

  explicit AppControllers(Collaborators collaborators);
  ~AppControllers();
  AppControllers(const AppControllers&) = delete;
  AppControllers& operator=(const AppControllers&) = delete;

  // Creates, once: the display controller (discovers displays in the background), the night
  // light (shows its temperature at once and follows its schedule), the audio
  // controller (reads its settings, installs its device listeners and scans the devices, after
  // which it may start the audio bridge), the media key interceptor (checks the accessibility
  // permission, starts its tap when trusted and its permission poll), then the update manager,
  // which does nothing until asked.
  void create();
  bool isCreated() const { return display_ != nullptr; }

  DisplayController* display() const { return display_.get(); }
  NightLightController* nightLight() const { return nightLight_.get(); }
  AudioTapController* audio() const { return audio_.get(); }
  // The volume keys of outputs that have a volume of their own.
  OwnVolumeKeys* ownVolumeKeys() const { return ownVolumeKeys_.get(); }
  MediaKeyInterceptor* keyInterceptor() const { return keyInterceptor_.get(); }
  // Shared, because its delayed launch check holds it weakly.
  const std::shared_ptr<UpdateManager>& updates() const { return updates_; }

  // At the end of the quit, before the platform goes: waits at most `timeout` for the audio
  // bridge's set-up work to end. False when it still runs; the platform must then outlive it.
  bool waitForAudioSetup(Duration timeout);

 private:
  Collaborators collaborators_;
  std::shared_ptr<DisplayController> display_;
  std::shared_ptr<NightLightController> nightLight_;
  std::shared_ptr<AudioTapController> audio_;
  std::unique_ptr<OwnVolumeKeys> ownVolumeKeys_;
  std::shared_ptr<MediaKeyInterceptor> keyInterceptor_;
  std::shared_ptr<UpdateManager> updates_;
};

}  // namespace quorrel
