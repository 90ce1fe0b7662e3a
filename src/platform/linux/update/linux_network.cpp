#include "platform/linux/update/linux_network.h"

#include "platform/linux/update/curl_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace quorrel::linux_backend {
namespace {

constexpr const char* kAllowedProtocols = "http,https";
// A transfer that starts over https never continues in the clear.
constexpr const char* kSecureProtocol = "https";
constexpr std::string_view kSecureScheme = "https://";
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

// Where a response body goes, and how much of it may come.
struct Sink {
  std::string* text = nullptr;
  std::FILE* file = nullptr;
  std::uint64_t received = 0;
  std::uint64_t maxBytes = 0;
  bool tooLarge = false;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<Sink*>(target);
  const std::size_t bytes = size * count;
  if (sink.received + bytes > sink.maxBytes) {
    sink.tooLarge = true;
    return 0;  // Ends the transfer with a write error.
  }
  sink.received += bytes;
  if (sink.text) {
    sink.text->append(data, bytes);
    return bytes;
  }
  return std::fwrite(data, 1, bytes, sink.file);
}

// The overall deadline of a download, checked by libcurl's progress callback (about once a
// second, with or without data): the base time plus the time the bytes received so far take at
// the minimum rate. A server that keeps to that rate is never cut off, whatever length it
// announces; a trickle or a stall ends soon after the base time.
struct Deadline {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  const NetworkLimits* limits = nullptr;
  bool passed = false;

  double allowedSeconds(curl_off_t receivedBytes) const {
    return limits->downloadBaseSeconds + static_cast<double>(receivedBytes) / limits->minimumBytesPerSecond;
  }
};

int checkDeadline(void* target, curl_off_t, curl_off_t receivedBytes, curl_off_t, curl_off_t) {
  auto& deadline = *static_cast<Deadline*>(target);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - deadline.start).count();
  deadline.passed = elapsed > deadline.allowedSeconds(receivedBytes);
  return deadline.passed ? 1 : 0;  // Non-zero aborts the transfer.
}

// A handle set up for one GET of `url` with certificate checks and http(s) only.
CurlHandle makeHandle(const std::string& url, char* errorBuffer) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  CurlHandle curl(curl_easy_init());
  if (!curl) return nullptr;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  const bool secure = url.size() >= kSecureScheme.size() &&
                      std::equal(kSecureScheme.begin(), kSecureScheme.end(), url.begin(),
                                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, secure ? kSecureProtocol : kAllowedProtocols);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  return curl;
}

constexpr const char* kCancelled = "The transfer was cancelled.";

// Runs the transfer; the error text on a transport failure, else nullopt with the status. A body
// beyond the sink's limit, announced or counted, is reported as such.
std::optional<std::string> perform(CURL* curl, const char* errorBuffer, const Sink& sink, int& statusCode,
                                   TransferCancellation& cancellation) {
  const TransferOutcome outcome = runTransfer(curl, cancellation);
  if (outcome.cancelled) return kCancelled;
  const CURLcode code = outcome.code;
  if (code == CURLE_FILESIZE_EXCEEDED || sink.tooLarge) {
    return "The response is larger than " + std::to_string(sink.maxBytes) + " bytes.";
  }
  if (code != CURLE_OK) return errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  statusCode = static_cast<int>(status);
  return std::nullopt;
}

platform::HTTPResult fetch(const std::string& url, double timeoutSeconds, std::size_t maxBytes,
                           TransferCancellation& cancellation) {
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
  Sink sink{&result.body, nullptr, 0, maxBytes};
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  result.transportError = perform(curl.get(), errorBuffer, sink, result.statusCode, cancellation);
  result.isHTTP = !result.transportError;
  if (result.transportError) result.body.clear();
  return result;
}

platform::DownloadResult downloadToFile(const std::string& url, const std::string& folder,
                                        const NetworkLimits& limits, TransferCancellation& cancellation) {
  platform::DownloadResult result;
  std::string path = folder + "/" + platform::kDownloadFilePrefix + "XXXXXX";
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
    Sink sink{nullptr, file, 0, limits.maxDownloadBytes};
    Deadline deadline{std::chrono::steady_clock::now(), &limits};
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kDownloadIdleSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxDownloadBytes));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, checkDeadline);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &deadline);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    result.transportError = perform(curl.get(), errorBuffer, sink, result.statusCode, cancellation);
    if (result.transportError && deadline.passed) result.transportError = "The download took too long.";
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

LinuxNetwork::LinuxNetwork(Dispatcher& dispatcher, std::string downloadFolder, NetworkLimits limits)
    : dispatcher_(dispatcher),
      downloadFolder_(std::move(downloadFolder)),
      limits_(limits),
      cancellation_(std::make_shared<TransferCancellation>()),
      queue_(dispatcher.makeSerialQueue("com.tovarek.quorrel.network")),
      downloadQueue_(dispatcher.makeSerialQueue("com.tovarek.quorrel.download")) {}

LinuxNetwork::~LinuxNetwork() {
  // The running transfers end at once, and the queues' threads are joined after them.
  cancellation_->cancel();
  queue_.reset();
  downloadQueue_.reset();
}

void LinuxNetwork::get(const std::string& url, double timeoutSeconds,
                       std::function<void(platform::HTTPResult)> completion) {
  Queue& main = dispatcher_.main();
  queue_->post([&main, url, timeoutSeconds, maxBytes = limits_.maxPageBytes, cancellation = cancellation_,
                 completion = std::move(completion)]() mutable {
    platform::HTTPResult result = fetch(url, timeoutSeconds, maxBytes, *cancellation);
    if (cancellation->isCancelled()) return;
    main.post([result = std::move(result), completion = std::move(completion)] { completion(result); });
  });
}

void LinuxNetwork::download(const std::string& url,
                            std::function<void(platform::DownloadResult)> completion) {
  Queue& main = dispatcher_.main();
  downloadQueue_->post([&main, url, folder = downloadFolder_, limits = limits_, cancellation = cancellation_,
                         completion = std::move(completion)]() mutable {
    platform::DownloadResult result = downloadToFile(url, folder, limits, *cancellation);
    if (cancellation->isCancelled()) {
      if (!result.filePath.empty()) unlink(result.filePath.c_str());
      return;
    }
    main.post([result = std::move(result), completion = std::move(completion)] { completion(result); });
  });
}

}  // namespace quorrel::linux_backend
