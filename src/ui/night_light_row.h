#pragma once

#include <array>
#include <string>

namespace quorrel {
class AppLanguage;
class NightLightController;
}  // namespace quorrel

namespace quorrel::ui {

// The settings card's night-light row: its title, three choices and a line of what it does now.
struct NightLightRow {
  enum class Choice { off, on, scheduled };
  struct Button {
    Choice choice;
    std::string label;
    bool selected = false;
    bool operator==(const Button&) const = default;
  };
  std::string title;
  std::array<Button, 3> buttons;
  // The temperature now and, on a schedule, the local time of its next change; or that another
  // program's colours are kept; empty while off.
  std::string detail;
  bool operator==(const NightLightRow&) const = default;
};

NightLightRow makeNightLightRow(const NightLightController& nightLight, const AppLanguage& language);

}  // namespace quorrel::ui
