#include "hud/hud_window_controller.h"

#include "hud/hud_placement.h"
#include "platform/windowing.h"
#include "services/app_language.h"

namespace quorrel {

std::shared_ptr<HUDWindowController> HUDWindowController::create(Collaborators collaborators) {
  return std::shared_ptr<HUDWindowController>(new HUDWindowController(collaborators));
}

HUDWindowController::HUDWindowController(Collaborators collaborators)
    : collaborators_(collaborators) {}

void HUDWindowController::show(HUDKind kind, const std::string& subtitle,
                               std::optional<std::uint32_t> display, double value) {
  QUORREL_CHECK_MAIN_QUEUE();
  hideWorkItem_.cancel();
  collaborators_.panel.setContent(makeHUDContent(kind, value, subtitle, collaborators_.language.isEnglish()));

  // Without any screen the panel stays where it was.
  if (const auto screen = chooseHUDScreen(collaborators_.windowing.screens(), collaborators_.windowing.mainScreen(), display)) {
    collaborators_.panel.placeOn(*screen, hudPanelOrigin(screen->visibleFrame));
  }
  collaborators_.panel.setAlpha(1.0);
  collaborators_.panel.orderFrontRegardless();
  state_ = State::shown;

  hideWorkItem_ = collaborators_.dispatcher.main().postAfter(
      kVisibleDuration, weakly(shared_from_this(), [](HUDWindowController& self) { self.fadeOut(); }));
}

void HUDWindowController::fadeOut() {
  state_ = State::fading;
  collaborators_.panel.animateFadeOut(kFadeDuration.count());
  collaborators_.dispatcher.main().postAfter(
      kFadeDuration, weakly(shared_from_this(), [](HUDWindowController& self) { self.finishFade(); }));
}

void HUDWindowController::finishFade() {
  // A show during the fade brought the panel back; it stays.
  if (state_ != State::fading) return;
  collaborators_.panel.orderOut();
  state_ = State::hidden;
}

}  // namespace quorrel
