#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::test_support {

// Another program's playback through PipeWire's own protocol: the test tone (toneSample) at the
// given amplitude on a stream of its own connection, to the default sink, as application
// `application` with the media `role` when one is given, until destroyed.
class PipewireTonePlayer {
 public:
  PipewireTonePlayer(const std::string& remote, float amplitude, const std::string& application,
                     const std::string& role = "");
  ~PipewireTonePlayer();
  PipewireTonePlayer(const PipewireTonePlayer&) = delete;
  PipewireTonePlayer& operator=(const PipewireTonePlayer&) = delete;

 private:
  static void onProcess(void* data);

  float amplitude_;
  std::int64_t frame_ = 0;
  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};
};

// The left channel of `seconds` of what the sink named `sink` plays (its monitor), recorded after
// discarding `settleSeconds`; nullopt when recording failed or did not start in time.
std::optional<std::vector<float>> recordPipewireSink(const std::string& remote, const std::string& sink, double seconds,
                                                     double settleSeconds = 0.3);

// The graph as a test looks at it: which sinks each application's playback streams are linked
// to, and which nodes exist. Its own connection, kept up to date on its own thread.
class PipewireGraphView {
 public:
  explicit PipewireGraphView(const std::string& remote);
  ~PipewireGraphView();
  PipewireGraphView(const PipewireGraphView&) = delete;
  PipewireGraphView& operator=(const PipewireGraphView&) = delete;

  // The names of the sinks the playback streams of `application` are linked to, one per stream
  // in the order of their ids ("" for a stream not linked yet).
  std::vector<std::string> sinksOfStreams(const std::string& application);
  bool hasNode(const std::string& name);
  // Whether the sink of this name has its ports (the session manager has set it up).
  bool sinkHasPorts(const std::string& name);
  // Sets the volume of the playback stream of `application`, as a mixer would.
  bool setStreamVolume(const std::string& application, float linear);
  // The session manager's "default" metadata value of `key` for the playback stream of
  // `application`, if any.
  std::optional<std::string> streamMetadata(const std::string& application, const std::string& key);

 private:
  struct State;
  State* state_;
};

}  // namespace quorrel::test_support
