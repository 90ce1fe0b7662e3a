#pragma once

#include <string>
#include <string_view>

namespace quorrel::update {

// Removes white space and line breaks (ASCII and the Unicode separators) from both ends.
std::string_view trimWhitespace(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// Replaces every occurrence of `from` with `to`, scanning left to right without rescanning.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace quorrel::update
