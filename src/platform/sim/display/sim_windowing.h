#pragma once

#include "platform/windowing.h"

namespace quorrel::sim {

// Simulated screens and pointer, set by tests and the simulator.
class SimWindowing : public platform::Windowing {
 public:
  std::vector<platform::ScreenInfo> screens() const override { return screens_; }
  std::optional<platform::ScreenInfo> mainScreen() const override;
  Point mouseLocation() const override { return mouse_; }
  // A simulated Mac has a menu bar and no other session to tell about: none unless set.
  std::vector<platform::SessionNotice> sessionNotices() const override { return notices_; }

  void setScreens(std::vector<platform::ScreenInfo> screens) { screens_ = std::move(screens); }
  // Index into the screen list of the main screen; nullopt makes the first screen main.
  void setMainScreenIndex(std::optional<std::size_t> index) { mainIndex_ = index; }
  void setMouseLocation(Point p) { mouse_ = p; }
  void setSessionNotices(std::vector<platform::SessionNotice> notices) { notices_ = std::move(notices); }

 private:
  std::vector<platform::ScreenInfo> screens_;
  std::optional<std::size_t> mainIndex_;
  Point mouse_;
  std::vector<platform::SessionNotice> notices_;
};

}  // namespace quorrel::sim
