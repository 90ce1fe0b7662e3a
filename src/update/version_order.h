#pragma once

#include <compare>
#include <cstddef>
#include <string_view>

namespace quorrel::update {

// Orders two texts the way a numeric string comparison does: runs of decimal digits compare by
// their numeric value (so "1.10" follows "1.9"), every other character by its code.
std::strong_ordering compareNumerically(std::string_view a, std::string_view b);

// True when `candidate` orders strictly after `installed`.
inline bool isNewerVersion(std::string_view candidate, std::string_view installed) {
  return compareNumerically(candidate, installed) == std::strong_ordering::greater;
}

// The longest version text a landing page may name.
inline constexpr std::size_t kMaxVersionLength = 64;

// True for a version text of at most kMaxVersionLength characters made of digit runs joined by
// single dots, for example 1.2.0.
bool isWellFormedVersion(std::string_view text);

}  // namespace quorrel::update
