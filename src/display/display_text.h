#pragma once

#include <string>

namespace quorrel {

// ASCII case conversion; other bytes (UTF-8 sequences included) stay as they are.
std::string asciiLower(std::string text);
std::string asciiUpper(std::string text);

}  // namespace quorrel
