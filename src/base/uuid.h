#pragma once

#include <string>

namespace quorrel {

// A new random (version 4) UUID in upper-case 8-4-4-4-12 text form.
std::string makeUUIDString();

}  // namespace quorrel
