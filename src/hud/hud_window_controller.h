#pragma once

#include <memory>

#include "base/dispatch.h"
#include "hud/hud_panel.h"
#include "interfaces/level_indicator.h"

namespace quorrel {

class AppLanguage;
namespace platform {
class Windowing;
}

// Shows the level indicator: content, screen and position for each show, and its timing: it
// stays 1.25 s after the last show, then fades out for 0.35 s and is hidden unless a show came
// in between. Main thread only; held by std::shared_ptr (`create`), as its timers capture it
// weakly.
class HUDWindowController : public LevelIndicator,
                            public std::enable_shared_from_this<HUDWindowController> {
 public:
  static constexpr Duration kVisibleDuration = std::chrono::milliseconds(1250);
  static constexpr Duration kFadeDuration = std::chrono::milliseconds(350);

  enum class State { hidden, shown, fading };

  // What the controller works with; each outlives it.
  struct Collaborators {
    Dispatcher& dispatcher;
    const platform::Windowing& windowing;
    const AppLanguage& language;
    HUDPanel& panel;
  };

  static std::shared_ptr<HUDWindowController> create(Collaborators collaborators);

  void show(HUDKind kind, const std::string& subtitle, std::optional<std::uint32_t> display,
            double value) override;

  State state() const { return state_; }

 private:
  explicit HUDWindowController(Collaborators collaborators);

  void fadeOut();
  void finishFade();

  Collaborators collaborators_;
  WorkItem hideWorkItem_;
  State state_ = State::hidden;
};

}  // namespace quorrel
