#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bundles.h"

namespace quorrel::update {

inline constexpr std::string_view kInstallScriptName = "install_update.sh";

// The paths written into the install script, and the process it waits for.
struct InstallScriptInput {
  std::string oldApp;
  std::string newApp;
  std::string workDir;
  std::int64_t pid = 0;
};

// True when the path holds a character that would end or change its double-quoted use in the
// script: a double or single quote, a backslash, a dollar sign, a backtick or a line break.
bool hasForbiddenScriptCharacter(std::string_view path);

// The install script, line for line; the three system-tool lines come from the platform.
std::string composeInstallScript(const InstallScriptInput& input,
                                 const platform::InstallCommands& commands);

}  // namespace quorrel::update
