#include "app/shell/status_item_routing.h"

#include "base/text.h"

namespace quorrel {

namespace {
// The character the Escape key types.
constexpr const char* kEscape = "\x1b";
}  // namespace

StatusClickRoute routeStatusClick(const std::optional<StatusClick>& click) {
  if (!click) return StatusClickRoute::togglePopover;
  if (click->button == StatusClick::Button::right) return StatusClickRoute::showContextMenu;
  if (click->control) return StatusClickRoute::showContextMenu;
  return StatusClickRoute::togglePopover;
}

bool isQuitShortcut(const KeyDown& key) {
  return key.command && asciiLowercased(key.charactersIgnoringModifiers) == "q";
}

bool isCloseShortcut(const KeyDown& key) { return !key.command && key.charactersIgnoringModifiers == kEscape; }

std::vector<MenuEntry> buildContextMenu(bool isEnglish, bool withSimulator) {
  const auto text = [isEnglish](const char* english, const char* german) {
    return std::string(isEnglish ? english : german);
  };
  std::vector<MenuEntry> entries{
      {false, text("Open Quorrel", "Quorrel öffnen"), MenuAction::openFromMenu, "", ""},
      {false, text("Reset Brightness to 100%", "Helligkeit auf 100 % zurücksetzen"),
       MenuAction::resetBrightnessFromMenu, "", ""},
  };
  if (withSimulator) {
    entries.push_back({false, text("Show Simulator", "Simulator zeigen"), MenuAction::showSimulator, "", ""});
  }
  entries.push_back({true, "", std::nullopt, "", ""});
  entries.push_back({false, text("Quit Quorrel", "Quorrel beenden"), MenuAction::quitFromMenu, "q", text("Ctrl+Q", "Strg+Q")});
  return entries;
}

}  // namespace quorrel
