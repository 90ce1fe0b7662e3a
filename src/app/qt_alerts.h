#pragma once

#include "platform/alerts.h"

namespace quorrel {

// Alerts as modal Qt dialogs: the style's icon and the message, the informative text below it in
// a scrolling area of bounded height (the buttons stay on screen however long it is), the
// buttons in the order given with the first as the default. Closing the dialog without a button
// counts as the last button. Every text is shown as plain text, never as markup. Main thread.
class QtAlerts : public platform::Alerts {
 public:
  int runModal(const platform::Alert& alert) override;
};

}  // namespace quorrel
