#include "platform/support/pipewire_test_clients.h"

#include <spa/param/audio/format-utils.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/linux/audio/pipewire_registry.h"
#include "platform/support/pulse_test_clients.h"

namespace quorrel::test_support {
namespace {

constexpr std::uint32_t kChannels = 2;

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

pw_properties* connectionProperties(const std::string& remote) {
  pw_properties* props = pw_properties_new(nullptr, nullptr);
  pw_properties_set(props, PW_KEY_REMOTE_NAME, remote.c_str());
  return props;
}

const spa_pod* floatStereoFormat(spa_pod_builder* builder) {
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = kToneRate;
  info.channels = kChannels;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  return spa_format_audio_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }

 private:
  pw_thread_loop* loop_;
};

}  // namespace

PipewireTonePlayer::PipewireTonePlayer(const std::string& remote, float amplitude, const std::string& application,
                                       const std::string& role)
    : amplitude_(amplitude) {
  initialiseOnce();
  loop_ = pw_thread_loop_new("test-tone", nullptr);
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = &PipewireTonePlayer::onProcess;
    return e;
  }();
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                           PW_KEY_MEDIA_ROLE, role.empty() ? "Music" : role.c_str(), PW_KEY_APP_NAME,
                                           application.c_str(), PW_KEY_NODE_NAME, application.c_str(), nullptr);
  pw_properties_set(props, PW_KEY_REMOTE_NAME, remote.c_str());
  LoopLock lock(loop_);
  stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), application.c_str(), props, &events, this);
  std::array<std::uint8_t, 1024> buffer{};
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  const spa_pod* params[] = {floatStereoFormat(&builder)};
  pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                 PW_STREAM_FLAG_RT_PROCESS),
                    params, 1);
  pw_thread_loop_start(loop_);
}

PipewireTonePlayer::~PipewireTonePlayer() {
  pw_thread_loop_lock(loop_);
  if (stream_) pw_stream_destroy(stream_);
  pw_thread_loop_unlock(loop_);
  pw_thread_loop_stop(loop_);
  pw_thread_loop_destroy(loop_);
}

void PipewireTonePlayer::onProcess(void* data) {
  auto* self = static_cast<PipewireTonePlayer*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
  if (!buffer) return;
  spa_data& d = buffer->buffer->datas[0];
  if (!d.data) return;
  const std::uint32_t stride = kChannels * sizeof(float);
  std::uint32_t frames = d.maxsize / stride;
  if (buffer->requested) frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(buffer->requested));
  auto* out = static_cast<float*>(d.data);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float sample = toneSample(self->amplitude_, self->frame_++);
    for (std::uint32_t c = 0; c < kChannels; ++c) out[i * kChannels + c] = sample;
  }
  d.chunk->offset = 0;
  d.chunk->stride = stride;
  d.chunk->size = frames * stride;
  pw_stream_queue_buffer(self->stream_, buffer);
}

namespace {

struct Recording {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  std::size_t skip = 0;
  std::size_t wanted = 0;
  std::vector<float> samples;
};

void onRecordProcess(void* data) {
  auto* recording = static_cast<Recording*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(recording->stream);
  if (!buffer) return;
  const spa_data& d = buffer->buffer->datas[0];
  if (d.data && d.chunk) {
    const auto* in = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + d.chunk->offset);
    const std::size_t frames = d.chunk->size / (kChannels * sizeof(float));
    for (std::size_t i = 0; i < frames && recording->samples.size() < recording->wanted; ++i) {
      if (recording->skip > 0) {
        --recording->skip;
        continue;
      }
      recording->samples.push_back(in[i * kChannels]);
    }
  }
  pw_stream_queue_buffer(recording->stream, buffer);
  if (recording->samples.size() >= recording->wanted) pw_thread_loop_signal(recording->loop, false);
}

}  // namespace

std::optional<std::vector<float>> recordPipewireSink(const std::string& remote, const std::string& sink, double seconds,
                                                     double settleSeconds) {
  initialiseOnce();
  Recording recording;
  recording.skip = static_cast<std::size_t>(settleSeconds * kToneRate);
  recording.wanted = static_cast<std::size_t>(seconds * kToneRate);
  recording.loop = pw_thread_loop_new("test-record", nullptr);
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = &onRecordProcess;
    return e;
  }();
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Music", PW_KEY_TARGET_OBJECT, sink.c_str(),
                                           PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_NAME, "test-recorder",
                                           PW_KEY_APP_NAME, "test-recorder", nullptr);
  pw_properties_set(props, PW_KEY_REMOTE_NAME, remote.c_str());
  bool complete = false;
  {
    LoopLock lock(recording.loop);
    recording.stream =
        pw_stream_new_simple(pw_thread_loop_get_loop(recording.loop), "test-recorder", props, &events, &recording);
    std::array<std::uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    const spa_pod* params[] = {floatStereoFormat(&builder)};
    // Processed on the loop's thread, with the loop locked, as the samples are read here.
    pw_stream_connect(recording.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_start(recording.loop);
    timespec deadline{};
    pw_thread_loop_get_time(recording.loop, &deadline,
                            static_cast<std::int64_t>((seconds + settleSeconds + 10.0) * 1e9));
    while (recording.samples.size() < recording.wanted) {
      if (pw_thread_loop_timed_wait_full(recording.loop, &deadline) == -ETIMEDOUT) break;
    }
    complete = recording.samples.size() >= recording.wanted;
    pw_stream_destroy(recording.stream);
  }
  pw_thread_loop_stop(recording.loop);
  pw_thread_loop_destroy(recording.loop);
  if (!complete) return std::nullopt;
  return recording.samples;
}

struct PipewireGraphView::State {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  std::unique_ptr<linux_backend::PipewireRegistry> registry;
};

PipewireGraphView::PipewireGraphView(const std::string& remote) : state_(new State) {
  initialiseOnce();
  state_->loop = pw_thread_loop_new("test-graph", nullptr);
  LoopLock lock(state_->loop);
  state_->context = pw_context_new(pw_thread_loop_get_loop(state_->loop), nullptr, 0);
  state_->core = pw_context_connect(state_->context, connectionProperties(remote), 0);
  if (state_->core) state_->registry = std::make_unique<linux_backend::PipewireRegistry>(state_->core, [] {});
  pw_thread_loop_start(state_->loop);
}

PipewireGraphView::~PipewireGraphView() {
  {
    LoopLock lock(state_->loop);
    state_->registry.reset();
    if (state_->core) pw_core_disconnect(state_->core);
  }
  pw_thread_loop_stop(state_->loop);
  pw_context_destroy(state_->context);
  pw_thread_loop_destroy(state_->loop);
  delete state_;
}

std::vector<std::string> PipewireGraphView::sinksOfStreams(const std::string& application) {
  LoopLock lock(state_->loop);
  std::vector<std::string> sinks;
  if (!state_->registry) return sinks;
  for (const auto& [id, node] : state_->registry->nodes()) {
    if (node.mediaClass != linux_backend::PipewireRegistry::kPlaybackStreamClass || node.application != application)
      continue;
    const auto linked = state_->registry->linkedSinksOf(id);
    const auto* sink = linked.empty() ? nullptr : state_->registry->node(linked.front());
    sinks.push_back(sink ? sink->name : "");
  }
  return sinks;
}

bool PipewireGraphView::hasNode(const std::string& name) {
  LoopLock lock(state_->loop);
  if (!state_->registry) return false;
  for (const auto& [id, node] : state_->registry->nodes())
    if (node.name == name) return true;
  return false;
}

bool PipewireGraphView::sinkHasPorts(const std::string& name) {
  LoopLock lock(state_->loop);
  const auto* sink = state_->registry ? state_->registry->sinkNamed(name) : nullptr;
  return sink && !state_->registry->channelPairs(sink->id, true, sink->id, {"FL", "FR"}).empty();
}

bool PipewireGraphView::setStreamVolume(const std::string& application, float linear) {
  LoopLock lock(state_->loop);
  if (!state_->registry) return false;
  for (const auto& [id, node] : state_->registry->nodes()) {
    if (node.mediaClass == linux_backend::PipewireRegistry::kPlaybackStreamClass && node.application == application)
      return state_->registry->setNodeVolume(id, {linear, linear}, false);
  }
  return false;
}

std::optional<std::string> PipewireGraphView::streamMetadata(const std::string& application, const std::string& key) {
  LoopLock lock(state_->loop);
  if (!state_->registry) return std::nullopt;
  for (const auto& [id, node] : state_->registry->nodes()) {
    if (node.mediaClass == linux_backend::PipewireRegistry::kPlaybackStreamClass && node.application == application)
      return state_->registry->metadataValue(id, key);
  }
  return std::nullopt;
}

}  // namespace quorrel::test_support
