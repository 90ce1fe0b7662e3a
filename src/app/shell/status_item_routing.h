#pragma once

#include <optional>
#include <vector>

#include "app/shell/status_bar_host.h"

namespace quorrel {

enum class StatusClickRoute { togglePopover, showContextMenu };

// Right clicks and Control-clicks open the menu; every other click, and a click whose event is
// unknown, toggles the popover.
StatusClickRoute routeStatusClick(const std::optional<StatusClick>& click);

// Command-Q, whatever other modifiers are held.
bool isQuitShortcut(const KeyDown& key);
// Escape, which closes a popover under the tray icon.
bool isCloseShortcut(const KeyDown& key);

// The context menu in the current language, built afresh for each right click; on the
// simulated machine (`withSimulator`) with an item that shows the simulator window again.
std::vector<MenuEntry> buildContextMenu(bool isEnglish, bool withSimulator = false);

}  // namespace quorrel
