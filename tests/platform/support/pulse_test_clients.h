#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorrel::test_support {

// The media role of a call, which the bridge never moves: the direct reference tone carries it,
// so that it stays direct on whichever sink it plays.
inline constexpr const char* kCallRole = "phone";

// The tone the test players play: a 440 Hz sine at 48 kHz, whose samples repeat exactly every
// kTonePeriodFrames frames (they come from one table).
inline constexpr int kToneRate = 48000;
inline constexpr double kToneHz = 440.0;
inline constexpr int kTonePeriodFrames = 1200;
// Sample `frame` of the tone at `amplitude`, exactly as the players write it.
float toneSample(float amplitude, std::int64_t frame);

// Another program's playback: a stereo sine tone of the given amplitude, played on its own
// thread to the default sink (or `sink`) until destroyed, as a stream of the media `role` when
// one is given.
class TonePlayer {
 public:
  TonePlayer(std::string server, float amplitude, std::string sink = "", std::string role = "");
  ~TonePlayer();
  // True once the stream was connected.
  bool started() const { return started_.load(); }

 private:
  void run();
  std::string server_;
  float amplitude_;
  std::string sink_;
  std::string role_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::thread thread_;
};

// The left channel of `seconds` of the source (for example "typec.monitor"), recorded after
// discarding `settleSeconds`; nullopt when recording failed. `onRecording` runs (on the calling
// thread) once the first samples have arrived.
std::optional<std::vector<float>> recordSource(const std::string& server, const std::string& source, double seconds,
                                               double settleSeconds = 0.3,
                                               const std::function<void()>& onRecording = {});

// The RMS of every 100 ms window of a recording, in order.
std::vector<double> windowRms(const std::vector<float>& samples);

// Discontinuities in a recording of a steady tone at 440 Hz: a sample that misses the sine's
// two-term recurrence (x[n] = 2 cos(w) x[n-1] - x[n-2]) by more than a small fraction of the
// amplitude starts a glitch; the samples of one glitch count once.
int countDiscontinuities(const std::vector<float>& samples, float amplitude);

// What one capture of a steady tone shows: the level of each window and the discontinuities.
struct ToneCapture {
  std::vector<double> windowRms;
  int discontinuities = 0;
  bool recorded = false;
};
// The largest distance of a window's level from `expected`; infinite without windows.
double worstWindowError(const std::vector<double>& windowRms, double expected);
ToneCapture captureTone(const std::string& server, const std::string& source, double seconds, float amplitude,
                        double settleSeconds = 0.3);

}  // namespace quorrel::test_support
