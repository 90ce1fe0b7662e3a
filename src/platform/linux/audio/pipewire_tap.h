#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quorrel::linux_backend {

// A tap: a sink node of this client's own connection, made by the server's adapter around its
// null sink. Nothing plays it out; the bridge reads its monitor ports. It is not lingering: the
// server removes it when this object goes or the connection ends however it ends (a crash of
// the program included), so a tap never outlives its owner. Lives on the loop of `core`: every
// method runs on its thread or with its thread loop locked.
class PipewireTap {
 public:
  // Called on the loop thread when the node was made or failed.
  using Changed = std::function<void()>;

  // `name` is the node's name, `description` what a mixer shows; `ownerProperty`=`owner` marks
  // it as ours. `channels` lists the channel positions ("FL", "FR").
  PipewireTap(pw_core* core, const std::string& name, const std::string& description, const std::string& ownerProperty,
              const std::string& owner, const std::string& channels, std::uint32_t rate, Changed changed);
  ~PipewireTap();
  PipewireTap(const PipewireTap&) = delete;
  PipewireTap& operator=(const PipewireTap&) = delete;

  // The node's id once the server made it; SPA_ID_INVALID before.
  std::uint32_t nodeId() const { return nodeId_; }
  bool failed() const { return failed_; }

 private:
  static void onBound(void* data, std::uint32_t global);
  static void onRemoved(void* data);
  static void onError(void* data, int seq, int res, const char* message);

  pw_proxy* proxy_ = nullptr;
  spa_hook listener_{};
  Changed changed_;
  std::uint32_t nodeId_ = SPA_ID_INVALID;
  bool failed_ = false;
};

}  // namespace quorrel::linux_backend
