#include "platform/linux/update/curl_transfer.h"

#include <memory>

namespace quorrel::linux_backend {
namespace {

// The longest a poll waits before libcurl's own timers (time-outs, the progress callback) run;
// a cancel or data ends it sooner.
constexpr int kPollMilliseconds = 1000;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

void TransferCancellation::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (CURLM* multi : running_) curl_multi_wakeup(multi);
}

bool TransferCancellation::add(CURLM* multi) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  running_.insert(multi);
  return true;
}

void TransferCancellation::remove(CURLM* multi) {
  std::lock_guard lock(mutex_);
  running_.erase(multi);
}

TransferOutcome runTransfer(CURL* curl, TransferCancellation& cancellation) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return {CURLE_OUT_OF_MEMORY, false};
  TransferOutcome outcome;
  if (!cancellation.add(multi.get())) {
    outcome.cancelled = true;
  } else {
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        outcome.code = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
          if (message->msg == CURLMSG_DONE) outcome.code = message->data.result;
        }
        break;
      }
      // A cancel between the check and the poll is not lost: its wake-up ends the next poll.
      if (cancellation.isCancelled()) {
        outcome.cancelled = true;
        break;
      }
      if (curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
        outcome.code = CURLE_RECV_ERROR;
        break;
      }
    }
    cancellation.remove(multi.get());
  }
  curl_multi_remove_handle(multi.get(), curl);
  return outcome;
}

}  // namespace quorrel::linux_backend
