#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorrel::linux_backend {

// Where other clients' playback streams go while a tap is read.
struct StreamRouting {
  // Every stream of another client on the target goes onto this sink (the tap); streams on
  // other outputs stay where they play...
  std::string tapSink;
  // ...except a call's, which plays here (the target) directly: a stream whose media role is
  // "phone", or whose client or process records from a source that is not a monitor.
  std::string directSink;
  bool keepCallsDirect = true;
};

// Puts other clients' streams where the routing says, on every change of the server's playback
// and record streams, and tells whether anything plays on the tap. Lives on the client's threaded
// main loop: every method and callback runs with the loop locked. Each pass reads the sinks, the
// record streams and the playback streams in turn; a change during a pass runs one more.
class PulseStreamRouter {
 public:
  // Called before the pass moves anything: true when a stream plays on the tap.
  using TapPlayingHandler = std::function<void(bool playing)>;

  PulseStreamRouter(pa_context* context, TapPlayingHandler onTapPlaying);
  ~PulseStreamRouter();
  PulseStreamRouter(const PulseStreamRouter&) = delete;
  PulseStreamRouter& operator=(const PulseStreamRouter&) = delete;

  void setRouting(std::optional<StreamRouting> routing);
  // A playback or record stream came, went or changed.
  void streamsChanged();
  // This client put the stream on the sink (every move of ours is noted, the router's own too):
  // while it stays there it is not the user's choice, and follows the routing as the target's
  // streams do. A move by anybody else makes it the user's.
  void notePlacement(std::uint32_t stream, std::string sink);

 private:
  struct Input {
    std::uint32_t index;
    std::uint32_t sink;
    std::uint32_t client;
    std::string processId;
    std::string role;
    bool corked;
  };

  void startPass();
  void track(pa_operation* operation);
  void finishPass();
  // The stream is where this client put it, on a sink of this pass.
  bool placedByUs(const Input& input) const;
  static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
  static void onSourceOutput(pa_context* context, const pa_source_output_info* info, int eol, void* userdata);
  static void onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* userdata);

  pa_context* context_;
  TapPlayingHandler onTapPlaying_;
  std::optional<StreamRouting> routing_;
  pa_operation* pending_ = nullptr;
  bool again_ = false;
  // What the pass has read so far.
  std::optional<std::uint32_t> tapIndex_;
  std::optional<std::uint32_t> directIndex_;
  std::set<std::uint32_t> monitorSources_;
  std::set<std::uint32_t> recordingClients_;
  std::set<std::string> recordingProcesses_;
  std::vector<Input> inputs_;
  std::map<std::uint32_t, std::string> sinkNames_;
  // Kept across passes and routings: the sink each stream was last put on by this client.
  std::map<std::uint32_t, std::string> placements_;
};

}  // namespace quorrel::linux_backend
