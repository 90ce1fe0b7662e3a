#pragma once

#include <cstddef>
#include <string_view>

namespace quorrel::utf8 {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty), or 0 when it
// is not one (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF,
// a cut).
inline std::size_t sequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// What a byte that is not UTF-8 reads as: U+FFFD.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace quorrel::utf8
