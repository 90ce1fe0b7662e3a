#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/published.h"
#include "platform/displays.h"

namespace quorrel::linux_backend {

// One online output as the display code shared by the window systems sees it.
struct DisplayOutput {
  platform::DisplayID id = 0;
  // The connector's name ("DP-1", "eDP-1"): it tells a built-in panel and finds the DDC/CI bus.
  std::string name;
  // The compositor's description of the output ("Dell Inc. DELL U2720Q (DP-1)"); empty on X11.
  std::string description;
  std::vector<std::uint8_t> edid;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  // In global display coordinates (origin at the main display's top-left corner, y downwards).
  Rect bounds;
  // In the server's own space: the X root window, or the compositor's logical space.
  Rect serverBounds;
  // The kernel's DRM connector, where the window system tells it; it tells apart monitors of one
  // model that show the same EDID.
  std::optional<std::uint32_t> connectorId;
};

// A display as a screen of another window system shows it (XWayland's screen of a compositor's
// output): its identifier and the name it goes by.
struct ShownDisplay {
  platform::DisplayID id = 0;
  std::string name;
};

// The part of the displays that differs between window systems: which outputs there are, where
// they lie, and their gamma tables. The backlight, DDC/CI and the sleep watch are shared above
// it. Queries may come from any thread; the table writes and the restore from the main thread.
class DisplayOutputs {
 public:
  virtual ~DisplayOutputs() = default;

  // Whether the server was reached and its outputs can be listed.
  virtual bool isAvailable() const = 0;
  // The online outputs in the server's order.
  virtual std::vector<DisplayOutput> onlineOutputs() const = 0;
  virtual std::optional<DisplayOutput> findOutput(platform::DisplayID display) const = 0;
  // As platform::Displays::setTransferTable and restoreColorSettings.
  virtual platform::DisplayStatus setTransferTable(platform::DisplayID display, std::span<const float> red,
                                                   std::span<const float> green, std::span<const float> blue) = 0;
  virtual void restoreColorSettings() = 0;
  // As platform::Displays::showsForeignColors.
  virtual bool showsForeignColors(platform::DisplayID display) = 0;
  // The system woke: what was read of the outputs may be stale and their tables may be lost.
  virtual void handleWake() = 0;
  [[nodiscard]] virtual Subscription addReconfigurationHandler(platform::Displays::ReconfigurationHandler handler) = 0;
  [[nodiscard]] virtual Subscription addTableReplacedHandler(platform::Displays::TableReplacedHandler handler) = 0;
};

}  // namespace quorrel::linux_backend
