#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorrel::platform {

// The outcome of one GET: either a transport failure (no connection, time-out, name or TLS
// failure and the like) or a response. `isHTTP` is false for a response that did not come
// over HTTP.
struct HTTPResult {
  std::optional<std::string> transportError;
  bool isHTTP = false;
  int statusCode = 0;
  std::string body;
};

// Every download file's name begins so; one left behind by a process that was killed while
// downloading is removed at the next start.
inline constexpr const char* kDownloadFilePrefix = "quorrel-download-";

// The outcome of one file download: a transport failure, or a response whose body was saved to
// `filePath`, a fresh file in the temporary directory that the caller moves or removes.
struct DownloadResult {
  std::optional<std::string> transportError;
  bool isHTTP = false;
  int statusCode = 0;
  std::string filePath;
};

// HTTP requests and file downloads. Only http and https addresses are fetched (others are a
// transport failure); certificates are checked; redirects are followed.
class Network {
 public:
  virtual ~Network() = default;

  // Fetches `url` with a GET that bypasses every local and remote cache, giving up after
  // `timeoutSeconds`. A body beyond the backend's page limit is a transport failure. The
  // completion runs once, on the main queue. Main thread.
  virtual void get(const std::string& url, double timeoutSeconds,
                   std::function<void(HTTPResult)> completion) = 0;

  // Downloads `url` into a file with default request settings. A download beyond the backend's
  // size limit or overall deadline is a transport failure and leaves no file; a download never
  // holds up a `get`. The completion runs once, on the main queue. Main thread.
  virtual void download(const std::string& url,
                        std::function<void(DownloadResult)> completion) = 0;
};

}  // namespace quorrel::platform
