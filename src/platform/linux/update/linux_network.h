#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/dispatch.h"
#include "platform/network.h"

namespace quorrel::linux_backend {

class TransferCancellation;

// What a response may cost. A page is held in memory, so it is small; a download ends when it
// passes its size limit or its deadline: `downloadBaseSeconds` plus the time the bytes received
// so far take at `minimumBytesPerSecond`.
struct NetworkLimits {
  std::size_t maxPageBytes = 1024 * 1024;
  std::uint64_t maxDownloadBytes = 512ull * 1024 * 1024;
  double downloadBaseSeconds = 60;
  double minimumBytesPerSecond = 32 * 1024;
};

// HTTP over libcurl with certificate checks on. Requests run one at a time on a queue of their
// own, downloads on another, so that a slow download never holds up a check; results are posted
// to the main queue. Destroying it ends the running transfers at once, without their completions
// (a quit never waits on the network).
class LinuxNetwork : public platform::Network {
 public:
  // Downloads are saved as fresh files in `downloadFolder`.
  LinuxNetwork(Dispatcher& dispatcher, std::string downloadFolder, NetworkLimits limits = {});
  ~LinuxNetwork() override;
  LinuxNetwork(const LinuxNetwork&) = delete;
  LinuxNetwork& operator=(const LinuxNetwork&) = delete;

  void get(const std::string& url, double timeoutSeconds,
           std::function<void(platform::HTTPResult)> completion) override;
  void download(const std::string& url,
                std::function<void(platform::DownloadResult)> completion) override;

 private:
  Dispatcher& dispatcher_;
  std::string downloadFolder_;
  const NetworkLimits limits_;
  std::shared_ptr<TransferCancellation> cancellation_;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<Queue> downloadQueue_;
};

}  // namespace quorrel::linux_backend
