#pragma once

#include <string>
#include <vector>

namespace quorrel::platform {

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

struct Alert {
  AlertStyle style = AlertStyle::informational;
  std::string messageText;
  std::string informativeText;
  // In the order they were added; the first is the default button.
  std::vector<std::string> buttons;
};

// Modal alerts. Main thread.
class Alerts {
 public:
  // The answer for the first button; the second is one more, and so on.
  static constexpr int kFirstButtonReturn = 1000;

  virtual ~Alerts() = default;

  // Shows the alert and returns when the user has chosen a button: kFirstButtonReturn plus the
  // chosen button's index.
  virtual int runModal(const Alert& alert) = 0;
};

}  // namespace quorrel::platform
