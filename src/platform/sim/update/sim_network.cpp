#include "platform/sim/update/sim_network.h"

#include "platform/sim/system/sim_files.h"

namespace quorrel::sim {
namespace {
constexpr const char* kRefused = "Could not connect to the server.";
constexpr const char* kTimedOut = "The request timed out.";
}  // namespace

SimNetwork::SimNetwork(Dispatcher& dispatcher, SimFiles& files)
    : dispatcher_(dispatcher), files_(files) {}

void SimNetwork::get(const std::string& url, double timeoutSeconds,
                     std::function<void(platform::HTTPResult)> completion) {
  requests_.push_back({url, timeoutSeconds, false});
  platform::HTTPResult result;
  double delay = 0;
  if (const auto error = errors_.find(url); error != errors_.end()) {
    result.transportError = error->second;
  } else if (const auto it = responses_.find(url); it == responses_.end()) {
    result.transportError = kRefused;
  } else if (it->second.delaySeconds > timeoutSeconds) {
    result.transportError = kTimedOut;
    delay = timeoutSeconds;
  } else {
    result = {std::nullopt, it->second.isHTTP, it->second.statusCode, it->second.body};
    delay = it->second.delaySeconds;
  }
  dispatcher_.main().postAfter(Duration(delay), [completion = std::move(completion), result] {
    completion(result);
  });
}

void SimNetwork::download(const std::string& url,
                          std::function<void(platform::DownloadResult)> completion) {
  requests_.push_back({url, 0, true});
  platform::DownloadResult result;
  double delay = 0;
  if (const auto error = errors_.find(url); error != errors_.end()) {
    result.transportError = error->second;
  } else if (const auto it = responses_.find(url); it == responses_.end()) {
    result.transportError = kRefused;
  } else {
    result.isHTTP = it->second.isHTTP;
    result.statusCode = it->second.statusCode;
    result.filePath = std::string(SimFiles::kTemporaryDirectory) + "/" + platform::kDownloadFilePrefix +
                      std::to_string(++downloadCount_) + ".tmp";
    files_.writeFile(result.filePath, it->second.body);
    delay = it->second.delaySeconds;
  }
  dispatcher_.main().postAfter(Duration(delay), [completion = std::move(completion), result] {
    completion(result);
  });
}

void SimNetwork::setResponse(const std::string& url, Response response) {
  errors_.erase(url);
  responses_[url] = std::move(response);
}

void SimNetwork::setTransportError(const std::string& url, std::string error) {
  responses_.erase(url);
  errors_[url] = std::move(error);
}

}  // namespace quorrel::sim
