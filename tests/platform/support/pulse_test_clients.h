#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace quorrel::testing {

// Another program's playback: a stereo sine tone of the given amplitude, played on its own
// thread to the default sink (or `sink`) until destroyed.
class TonePlayer {
 public:
  TonePlayer(std::string server, float amplitude, std::string sink = "");
  ~TonePlayer();
  // True once the stream was connected.
  bool started() const { return started_.load(); }

 private:
  void run();
  std::string server_;
  float amplitude_;
  std::string sink_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::thread thread_;
};

// Records `seconds` of the source (for example "typec.monitor") after discarding `settleSeconds`
// and returns the RMS of its loudest 100 ms window (gaps where a starved stream ran dry do not
// lower it); a negative value when recording failed.
double measureRms(const std::string& server, const std::string& source, double seconds,
                  double settleSeconds = 0.3);

}  // namespace quorrel::testing
