#pragma once

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <set>

namespace quorrel::linux_backend {

// Ends every running transfer of its owner at once: a transfer waits on the network in
// curl_multi_poll, which a cancel wakes. Any thread.
class TransferCancellation {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }

  // While registered, a cancel wakes the transfer's poll. False when cancelled already.
  bool add(CURLM* multi);
  void remove(CURLM* multi);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::set<CURLM*> running_;
};

// How one transfer ended.
struct TransferOutcome {
  CURLcode code = CURLE_OK;
  bool cancelled = false;
};

// Runs the set-up easy handle to its end, or until `cancellation` is cancelled.
TransferOutcome runTransfer(CURL* curl, TransferCancellation& cancellation);

}  // namespace quorrel::linux_backend
