#include "hud/hud_window_controller.h"

#include "hud/hud_placement.h"
#include "platform/windowing.h"
#include "services/app_language.h"

namespace quorrel {

std::shared_ptr<HUDWindowController> HUDWindowController::create(
    Dispatcher& dispatcher, const platform::Windowing& windowing, const AppLanguage& language,
    HUDPanel& panel) {
  return std::make_shared<HUDWindowController>(dispatcher, windowing, language, panel);
}

HUDWindowController::HUDWindowController(Dispatcher& dispatcher,
                                         const platform::Windowing& windowing,
                                         const AppLanguage& language, HUDPanel& panel)
    : dispatcher_(dispatcher), windowing_(windowing), language_(language), panel_(panel) {}

void HUDWindowController::show(HUDKind kind, const std::string& subtitle,
                               std::optional<std::uint32_t> display, double value) {
  hideWorkItem_.cancel();
  panel_.setContent(makeHUDContent(kind, value, subtitle, language_.isEnglish()));

  // Without any screen the panel stays where it was.
  if (const auto screen = chooseHUDScreen(windowing_.screens(), windowing_.mainScreen(), display)) {
    panel_.moveTo(hudPanelOrigin(screen->visibleFrame));
  }
  panel_.setAlpha(1.0);
  panel_.orderFrontRegardless();
  state_ = State::shown;

  hideWorkItem_ = dispatcher_.main().postAfter(
      kVisibleSeconds, weakly(shared_from_this(), [](HUDWindowController& self) { self.fadeOut(); }));
}

void HUDWindowController::fadeOut() {
  state_ = State::fading;
  panel_.animateFadeOut(kFadeSeconds);
  dispatcher_.main().postAfter(
      kFadeSeconds, weakly(shared_from_this(), [](HUDWindowController& self) { self.finishFade(); }));
}

void HUDWindowController::finishFade() {
  // A show during the fade brought the panel back; it stays.
  if (state_ != State::fading) return;
  panel_.orderOut();
  state_ = State::hidden;
}

}  // namespace quorrel
