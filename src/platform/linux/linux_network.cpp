#include "platform/linux/linux_network.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kAllowedProtocols = "http,https";
// A download gives up after this long without any data, like a default request.
constexpr long kDownloadIdleSeconds = 60;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

std::size_t appendToFile(char* data, std::size_t size, std::size_t count, void* target) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

// A handle set up for one GET of `url` with certificate checks and http(s) only.
CurlHandle makeHandle(const std::string& url, char* errorBuffer) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  CurlHandle curl(curl_easy_init());
  if (!curl) return nullptr;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  return curl;
}

// Runs the transfer; the error text on a transport failure, else nullopt with the status.
std::optional<std::string> perform(CURL* curl, const char* errorBuffer, int& statusCode) {
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  statusCode = static_cast<int>(status);
  return std::nullopt;
}

platform::HTTPResult fetch(const std::string& url, double timeoutSeconds) {
  platform::HTTPResult result;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CurlHandle curl = makeHandle(url, errorBuffer);
  if (!curl) {
    result.transportError = "The HTTP client could not be set up.";
    return result;
  }
  // Bypass every cache between us and the server.
  HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendToString);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
  result.transportError = perform(curl.get(), errorBuffer, result.statusCode);
  result.isHTTP = !result.transportError;
  if (result.transportError) result.body.clear();
  return result;
}

platform::DownloadResult downloadToFile(const std::string& url, const std::string& folder) {
  platform::DownloadResult result;
  std::string path = folder + "/quorrel-download-XXXXXX";
  const int fd = mkstemp(path.data());
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0) close(fd);
    result.transportError = "The download file could not be created.";
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CurlHandle curl = makeHandle(url, errorBuffer);
  if (curl) {
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kDownloadIdleSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file);
    result.transportError = perform(curl.get(), errorBuffer, result.statusCode);
  } else {
    result.transportError = "The HTTP client could not be set up.";
  }
  const bool written = std::fclose(file) == 0;
  if (!result.transportError && !written) result.transportError = "The download could not be saved.";
  if (result.transportError) {
    unlink(path.c_str());
    return result;
  }
  result.isHTTP = true;
  result.filePath = path;
  return result;
}

}  // namespace

LinuxNetwork::LinuxNetwork(Dispatcher& dispatcher, std::string downloadFolder)
    : dispatcher_(dispatcher),
      downloadFolder_(std::move(downloadFolder)),
      queue_(dispatcher.makeSerialQueue("com.tovarek.quorrel.network")) {}

void LinuxNetwork::get(const std::string& url, double timeoutSeconds,
                       std::function<void(platform::HTTPResult)> completion) {
  Queue& main = dispatcher_.main();
  queue_->post([&main, url, timeoutSeconds, completion = std::move(completion)]() mutable {
    main.post([result = fetch(url, timeoutSeconds), completion = std::move(completion)] { completion(result); });
  });
}

void LinuxNetwork::download(const std::string& url,
                            std::function<void(platform::DownloadResult)> completion) {
  Queue& main = dispatcher_.main();
  queue_->post([&main, url, folder = downloadFolder_, completion = std::move(completion)]() mutable {
    main.post([result = downloadToFile(url, folder), completion = std::move(completion)] { completion(result); });
  });
}

}  // namespace quorrel::linux_backend
