#pragma once

#include <memory>
#include <vector>

#include "base/dispatch.h"
#include "display/managed_display.h"
#include "platform/displays.h"

namespace quorrel {

// The home of a future DDC/CI back-end: its serial queue exists but no work is submitted to it.
// It also reads the panel identities from the display registry.
class DDCBridge {
 public:
  static constexpr const char* kQueueLabel = "com.tovarek.quorrel.ddc";
  // The registry class of the panel services.
  static constexpr const char* kPanelServiceClass = "AppleCLCD2";

  DDCBridge(Dispatcher& dispatcher, const platform::Displays& displays);

  // The identities of the non-Apple panels in registry order; empty when the registry request
  // fails. Entries without the nested attribute tables are skipped. Any thread.
  std::vector<DisplayIORegistryMetadata> readRegistryMetadata() const;

  std::shared_ptr<Queue> ddcQueue;

 private:
  const platform::Displays& displays_;
};

}  // namespace quorrel
