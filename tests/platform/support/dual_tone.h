#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quorrel::test_support {

// The two tones of one program: the reference, played as a call (which the bridge leaves on
// the output), and the one the bridge carries. A 2 ms average holds a whole number of periods of
// both, so each tone's level and phase can be read from the sum without the other's.
inline constexpr double kDirectToneHz = 500.0;
inline constexpr double kBridgedToneHz = 3000.0;
// Both tones fall silent for this long at every whole second of what was written: the marks by
// which the two are lined up in a recording.
inline constexpr int kMarkFrames = 480;

// Frame `frame` of a tone of `hz` at `amplitude`, with its marks, as the player writes it.
float markedToneSample(double hz, float amplitude, std::int64_t frame);

// One program playing both tones on one connection, written in step, to the default output with
// a buffer (the target length it asks the server for) of `bufferSeconds`, in pieces of at most
// 10 ms, until destroyed.
class DualTonePlayer {
 public:
  // Which of the two streams the player plays.
  enum class Streams { both, bridgedOnly };
  DualTonePlayer(std::string server, float amplitude, double bufferSeconds, Streams streams = Streams::both);
  ~DualTonePlayer();
  bool started() const { return started_.load(); }

 private:
  void run();
  std::string server_;
  float amplitude_;
  double bufferSeconds_;
  Streams streams_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::thread thread_;
};

// What a recording of both tones shows.
struct DualToneAnalysis {
  // Silences of a tone other than its marks, and jumps of its phase (samples skipped or repeated
  // without a silence).
  int directGaps = 0;
  int bridgedGaps = 0;
  int directJumps = 0;
  int bridgedJumps = 0;
  // The bridged tone's delay behind the direct one at each mark both show, in seconds (negative
  // where it arrives first).
  std::vector<double> latencies;
  // Where each mark of the bridged tone begins, in frames of the recording.
  std::vector<double> bridgedMarks;
};
// `framesPerSecond`: the recording's frames per second of the players' clock (a recording made at
// another clock's pace holds the tones at other frequencies).
DualToneAnalysis analyseDualTone(const std::vector<float>& samples, float amplitude, double framesPerSecond = 48000);

}  // namespace quorrel::test_support
