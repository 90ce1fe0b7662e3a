#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// A click on the status item, as the window system reports it.
struct StatusClick {
  enum class Button { left, right };
  Button button = Button::left;
  // The Control key was held (Control-click acts as a right click).
  bool control = false;
};

// A key press while the program is active.
struct KeyDown {
  // The Command modifier (Qt's Control modifier, which is the Command key on macOS).
  bool command = false;
  // The key's characters ignoring modifiers, for example "q".
  std::string charactersIgnoringModifiers;
};

enum class MenuAction { openFromMenu, resetBrightnessFromMenu, showSimulator, quitFromMenu };

// One entry of the context menu: an item or a separator.
struct MenuEntry {
  bool isSeparator = false;
  std::string title;
  std::optional<MenuAction> action;
  // The key that triggers the item together with Command; empty for none.
  std::string keyEquivalent;
  // How the menu writes that shortcut, in the interface language ("Ctrl+Q", "Strg+Q"), as the
  // popover writes it; empty for none.
  std::string shortcutText;
  bool operator==(const MenuEntry&) const = default;
};

using MonitorToken = std::uint64_t;

// The window-system side of the application shell: the status item, the popover window, the
// context menu, event monitors and termination. The Qt shell implements it; the delegate drives
// it. Main thread only.
class StatusBarHost {
 public:
  virtual ~StatusBarHost() = default;

  // Creates the status item with the symbol (or the short title when the symbol cannot be
  // drawn) and the tooltip; clicks arrive at `onClick` (nullopt when the click's event is
  // unknown). False when the desktop has no place for a status item.
  virtual bool setupStatusItem(const std::string& symbolName, const std::string& shortTitle,
                               const std::string& toolTip,
                               std::function<void(std::optional<StatusClick>)> onClick) = 0;
  // Creates the popover window with its (for now empty) view. With `anchored` it is a frameless
  // popover placed under the status item; without, a small window of the content's own size
  // that tiling window managers float, and that closing hides.
  virtual void setupPopover(bool anchored) = 0;
  virtual bool isPopoverShown() const = 0;
  // Shows the popover and gives it keyboard focus.
  virtual void showPopover() = 0;
  virtual void closePopover() = 0;
  // Pops up the menu under the status item; a chosen item's action goes to `onChoose`.
  virtual void popUpMenu(const std::vector<MenuEntry>& entries,
                         std::function<void(MenuAction)> onChoose) = 0;

  // Calls the handler when the user clicks outside the program while the popover is shown.
  virtual MonitorToken addOutsideClickMonitor(std::function<void()> handler) = 0;
  // Key presses while the program is active; a handler returning true consumes the key.
  virtual MonitorToken addKeyDownMonitor(std::function<bool(const KeyDown&)> handler) = 0;
  virtual void removeMonitor(MonitorToken token) = 0;

  // Asks the application to quit; the quit sequence runs before the event loop returns.
  virtual void terminate() = 0;
};

}  // namespace quorrel
