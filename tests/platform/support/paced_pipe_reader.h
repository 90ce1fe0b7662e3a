#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorrel::test_support {

// The far end of a pipe output: reads stereo 32-bit float frames from a FIFO at a rate of its
// own (as a device on its own clock would), paced against the monotonic clock, and keeps the
// left channel. Reading starts at construction and stops at destruction.
class PacedPipeReader {
 public:
  PacedPipeReader(std::string fifoPath, double framesPerSecond);
  ~PacedPipeReader();
  PacedPipeReader(const PacedPipeReader&) = delete;
  PacedPipeReader& operator=(const PacedPipeReader&) = delete;

  double framesPerSecond() const { return framesPerSecond_; }
  // The frames read so far (left channel).
  std::int64_t framesRead() const;
  // The left channel of the frames read from `firstFrame` on.
  std::vector<float> samplesFrom(std::int64_t firstFrame) const;
  // The pipe could not be opened or read.
  bool failed() const { return failed_.load(); }

 private:
  void run();

  std::string path_;
  double framesPerSecond_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::vector<float> samples_;
  std::thread thread_;
};

}  // namespace quorrel::test_support
