#pragma once

#include <memory>

#include "base/dispatch.h"
#include "platform/network.h"

namespace quorrel::linux_backend {

// HTTP over libcurl with certificate checks on. Requests run one at a time on a queue of their
// own; results are posted to the main queue.
class LinuxNetwork : public platform::Network {
 public:
  // Downloads are saved as fresh files in `downloadFolder`.
  LinuxNetwork(Dispatcher& dispatcher, std::string downloadFolder);

  void get(const std::string& url, double timeoutSeconds,
           std::function<void(platform::HTTPResult)> completion) override;
  void download(const std::string& url,
                std::function<void(platform::DownloadResult)> completion) override;

 private:
  Dispatcher& dispatcher_;
  std::string downloadFolder_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace quorrel::linux_backend
