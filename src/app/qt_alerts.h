#pragma once

#include "platform/alerts.h"

namespace quorrel {

// Alerts as modal Qt message boxes: the message as the text, the informative text below it,
// the buttons in the order given with the first as the default. Closing the box without a
// button counts as the last button. Every text is shown as plain text, never as markup. Main
// thread.
class QtAlerts : public platform::Alerts {
 public:
  int runModal(const platform::Alert& alert) override;
};

}  // namespace quorrel
