#include "update/install_script.h"

namespace quorrel::update {
namespace {
constexpr std::string_view kForbiddenCharacters = "\"'\\$`\n\r";
constexpr std::string_view kIndent = "    ";
}  // namespace

bool hasForbiddenScriptCharacter(std::string_view path) {
  return path.find_first_of(kForbiddenCharacters) != std::string_view::npos;
}

std::string composeInstallScript(const InstallScriptInput& input,
                                 const platform::InstallCommands& commands) {
  std::string script;
  const auto line = [&script](std::string_view text) { script.append(text).append("\n"); };
  line("#!/bin/bash");
  line("OLD_APP=\"" + input.oldApp + "\"");
  line("NEW_APP=\"" + input.newApp + "\"");
  line("WORK_DIR=\"" + input.workDir + "\"");
  line("PID=" + std::to_string(input.pid));
  line("for i in {1..6}; do");
  line("    kill -0 $PID 2>/dev/null || break");
  line("    sleep 0.4");
  line("done");
  line("kill -TERM $PID 2>/dev/null");
  line("sleep 0.5");
  line(R"(if rm -rf "$OLD_APP" 2>/dev/null && mv "$NEW_APP" "$OLD_APP" 2>/dev/null; then)");
  line("    :");
  line("else");
  line(std::string(kIndent) + commands.privilegedReplace);
  line("fi");
  if (commands.clearAttributes) line(*commands.clearAttributes);
  line(commands.relaunch);
  script.append(R"(rm -rf "$WORK_DIR")");
  return script;
}

}  // namespace quorrel::update
