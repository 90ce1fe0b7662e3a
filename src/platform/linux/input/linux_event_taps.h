#pragma once

#include <memory>
#include <string>

#include "platform/event_tap.h"
#include "platform/linux/desktop_options.h"

namespace quorrel::linux_backend {

// Event taps over X key grabs: a tap served by a run loop takes the brightness and volume keys
// (passive grabs on the root window, on a connection of the loop's own) and hands each press
// and release to its callback as the auxiliary-key event of the system-defined type; a consumed
// key stays with us, a passed one is replayed to the focused window. The "permission" is
// whether any of the keys can be taken: the X server is reached and another client holds not
// all of them. Keys another client holds are named by `keysHeldElsewhere` and taken later by
// `retryKeysHeldElsewhere` once they are free.
class LinuxEventTaps : public platform::EventTaps {
 public:
  explicit LinuxEventTaps(const DesktopOptions& options);
  ~LinuxEventTaps() override;

  bool isProcessTrusted() override;
  // There is no prompt to show; the same check.
  bool isProcessTrustedWithPrompt() override;
  std::shared_ptr<platform::EventTap> createTap(platform::TapLocation location, std::uint64_t eventMask,
                                                platform::TapCallback callback) override;
  std::unique_ptr<platform::TapThread> startTapThread(
      const std::string& name, std::function<void(std::shared_ptr<platform::TapRunLoop>)> body) override;
  // The running loop's grabs, or else the last trust check's.
  platform::TapNames tapNames() const override;
  std::vector<std::uint32_t> keysHeldElsewhere() override;
  void retryKeysHeldElsewhere() override;

  // The run loops that hold the keys right now. Any thread.
  int keyHoldingLoops() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorrel::linux_backend
