#pragma once

#include "platform/application.h"

namespace quorrel {

// The Qt application object: a quit request leaves the event loop, which runs the delegate's
// quit sequence first. Main thread.
class QtApplication : public platform::Application {
 public:
  void terminate() override;
};

}  // namespace quorrel
