#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorrel::linux_backend {

// Links of ours between ports of a PipeWire graph, made through the server's link factory. They
// do not outlive this object, nor this client's connection. Lives on the loop of `core`: every
// method runs on its thread or with its thread loop locked.
class PipewireLinks {
 public:
  // Called on the loop thread when a link was made or failed.
  using Changed = std::function<void()>;

  // Links each pair's output port (first) to its input port (second).
  PipewireLinks(pw_core* core, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ports, Changed changed);
  ~PipewireLinks();
  PipewireLinks(const PipewireLinks&) = delete;
  PipewireLinks& operator=(const PipewireLinks&) = delete;

  // Every link exists on the server.
  bool made() const;
  // A link could not be made, or was removed.
  bool failed() const;

 private:
  struct Link {
    PipewireLinks* owner = nullptr;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    bool bound = false;
    bool failed = false;
  };

  static void onBound(void* data, std::uint32_t global);
  static void onRemoved(void* data);
  static void onError(void* data, int seq, int res, const char* message);

  Changed changed_;
  std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace quorrel::linux_backend
