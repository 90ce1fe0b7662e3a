#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/session_notice.h"

namespace quorrel::platform {

// One screen as the window system lists it. Frames are in screen coordinates: origin at the
// bottom-left corner of the main screen, y growing upwards (unlike display bounds, which have
// their origin at the top-left and y growing downwards).
struct ScreenInfo {
  // The display identifier of the screen ("NSScreenNumber"); nullopt when the system gives none.
  std::optional<std::uint32_t> number;
  std::string localizedName;
  Rect frame;
  // The frame less the menu bar and the dock.
  Rect visibleFrame;
  // The window system's name of the output (the connector's, "DP-1"); empty when unknown.
  std::string outputName;
  // The output's rectangle in the window system's own coordinates (origin at the top left of
  // its layout, y downwards); nullopt when unknown.
  std::optional<Rect> outputBounds;
  bool operator==(const ScreenInfo&) const = default;
};

// Screen coordinates and global display coordinates (a key event's location: origin at the top
// left of the main screen, y downwards) differ in y alone; this turns either into the other, with
// `mainFrame` the first screen's frame.
inline Point flippedAtMainScreen(Point point, const Rect& mainFrame) { return {point.x, mainFrame.maxY() - point.y}; }

// Screens, the pointer and the facts of the desktop session. Main thread only.
class Windowing {
 public:
  virtual ~Windowing() = default;

  // All screens in the system's order (the first holds the menu bar). Empty when there is none.
  virtual std::vector<ScreenInfo> screens() const = 0;
  // The screen with the key window or else the menu bar; nullopt when there are no screens.
  virtual std::optional<ScreenInfo> mainScreen() const = 0;
  // The pointer's position in screen coordinates.
  virtual Point mouseLocation() const = 0;
  // What the user must know about this session, in no particular order; usually none.
  virtual std::vector<SessionNotice> sessionNotices() const = 0;
};

}  // namespace quorrel::platform
