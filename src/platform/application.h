#pragma once

namespace quorrel::platform {

// The application object, as the shell provides it.
class Application {
 public:
  virtual ~Application() = default;

  // Asks the application to quit through its normal quit sequence. Main thread.
  virtual void terminate() = 0;
};

}  // namespace quorrel::platform
