#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/network.h"

namespace quorrel::sim {

class SimFiles;

// A simulated web: canned responses per address, answered on the main queue after a simulated
// delay. An address without a canned response is a transport failure (connection refused); a
// response slower than the request's time-out becomes a time-out failure at the time-out.
class SimNetwork : public platform::Network {
 public:
  struct Response {
    int statusCode = 200;
    std::string body;
    bool isHTTP = true;
    double delaySeconds = 0;
  };
  struct Request {
    std::string url;
    double timeoutSeconds = 0;  // 0 for a download
    bool isDownload = false;
  };

  SimNetwork(Dispatcher& dispatcher, SimFiles& files);

  void get(const std::string& url, double timeoutSeconds,
           std::function<void(platform::HTTPResult)> completion) override;
  void download(const std::string& url,
                std::function<void(platform::DownloadResult)> completion) override;

  void setResponse(const std::string& url, Response response);
  void setTransportError(const std::string& url, std::string error);
  const std::vector<Request>& requests() const { return requests_; }

 private:
  Dispatcher& dispatcher_;
  SimFiles& files_;
  std::map<std::string, Response> responses_;
  std::map<std::string, std::string> errors_;
  std::vector<Request> requests_;
  int downloadCount_ = 0;
};

}  // namespace quorrel::sim
