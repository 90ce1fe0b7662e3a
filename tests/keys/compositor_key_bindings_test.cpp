#include "keys/compositor_key_bindings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace quorrel {
namespace {

std::set<std::string> readmeLines() {
  std::ifstream in(QUORREL_README);
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

TEST(CompositorKeyBindings, EachCompositorBindsEveryKeyAndItsFineStepAndTheREADMEShowsTheLines) {
  const std::set<std::string> readme = readmeLines();
  ASSERT_FALSE(readme.empty()) << QUORREL_README;
  for (const auto compositor : {KeyBindingCompositor::sway, KeyBindingCompositor::hyprland}) {
    const std::vector<std::string> lines = compositorKeyBindingLines(compositor);
    // Two keys of brightness and two of volume, each plain and fine, and mute.
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size()) << "a line twice";
    for (const std::string& line : lines) EXPECT_TRUE(readme.count(line)) << "not in the README: " << line;
  }
  EXPECT_EQ(compositorKeyBindingLines(KeyBindingCompositor::sway)[2],
            "bindsym --locked Shift+Mod1+XF86MonBrightnessUp exec quorrel brightness up --fine");
  EXPECT_EQ(compositorKeyBindingLines(KeyBindingCompositor::hyprland)[8], "bindl = , XF86AudioMute, exec, quorrel volume mute");
}

}  // namespace
}  // namespace quorrel
