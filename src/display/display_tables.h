#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/dispatch.h"
#include "display/color_temperature.h"
#include "platform/displays.h"

namespace quorrel {

// Writes the displays' transfer tables: each display's dimming curve under the night light's
// white, at once or faded. Main thread.
class DisplayTables {
 public:
  // A fade takes this long and writes at most one table per display and frame.
  static constexpr Duration kFadeDuration = std::chrono::milliseconds(300);
  static constexpr Duration kFrameInterval = Duration(1.0 / 60);

  // A display whose table may be written: its software dimming level, or nullopt for one the
  // program does not dim (its table is only written while the night light tints it).
  struct Target {
    platform::DisplayID id;
    std::optional<double> dimming;
  };
  using TargetList = std::function<std::vector<Target>()>;
  // Told after every table written: whether it asked anything of the display's colours (it was
  // not the plain identity) and the platform's status.
  using WriteReport = std::function<void(platform::DisplayID id, bool asked, platform::DisplayStatus status)>;

  DisplayTables(Dispatcher& dispatcher, platform::Displays& displays, std::function<bool()> allowUltraDim,
                TargetList targets, WriteReport written);
  // Cancels a pending frame.
  ~DisplayTables();
  DisplayTables(const DisplayTables&) = delete;
  DisplayTables& operator=(const DisplayTables&) = delete;

  // Writes the display's table for `level` now; a fade of it stops there.
  void write(platform::DisplayID id, double level);
  // Moves the display's table from the level it shows to `level` over kFadeDuration.
  void fade(platform::DisplayID id, double level);
  // Writes every target's table again: its dimming level under the white shown.
  void rewriteAll();
  // Shows `white` on every target, at once or over kFadeDuration from the white shown.
  void setWhitePoint(const WhitePoint& white, bool fade);
  // The white the night light asked for last.
  const WhitePoint& whitePoint() const { return targetWhite_; }
  // Writes nothing from now on (the quit has put the system's tables back).
  void stop();

 private:
  struct Track {
    double from = 1;
    double to = 1;
    double startedAt = 0;
  };
  void writeTable(platform::DisplayID id, std::optional<double> dimming);
  void scheduleFrame();
  void frame();
  double progress(double startedAt) const;

  Dispatcher& dispatcher_;
  platform::Displays& displays_;
  std::function<bool()> allowUltraDim_;
  TargetList targets_;
  WriteReport written_;
  // The level last written per display, and the fades under way.
  std::map<platform::DisplayID, double> shownLevel_;
  std::map<platform::DisplayID, Track> levelFades_;
  // The displays whose tables were last written with a tint.
  std::map<platform::DisplayID, bool> tinted_;
  WhitePoint shownWhite_;
  WhitePoint fromWhite_;
  WhitePoint targetWhite_;
  std::optional<double> whiteFadeStartedAt_;
  WorkItem nextFrame_;
  bool stopped_ = false;
};

}  // namespace quorrel
