#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorrel {

// What stands in for a system symbol on this desktop: icons of the freedesktop icon theme, and
// our own drawings of the symbols the level indicator shows. The indicator, the popover and the
// status icon all look symbols up here.

// The icon-theme names closest in meaning to a symbol, best first; empty for a symbol the theme
// has no match for.
std::span<const std::string_view> themeIconNames(std::string_view symbolName);

// The resource path of our own drawing of a symbol the level indicator shows, white on
// transparent; empty for any other symbol.
std::string indicatorDrawingPath(std::string_view symbolName);

}  // namespace quorrel
