// The audio bridge on a real sound server: the latency it adds to another program's audio (an
// impulse timed from the player's write to its arrival at the output's monitor, through the
// bridge against the direct path as the anchor), and the CPU share of the thread that runs the
// bridge's render routine at 48 kHz stereo.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/audio_bridge.h"
#include "audio/tap_dsp_state.h"
#include "base/virtual_dispatch.h"
#include "platform/linux/linux_audio_hardware.h"
#include "platform/support/pulse_daemon.h"

namespace quorrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kChunkFrames = 240;  // 5 ms
constexpr float kImpulse = 0.9f;
constexpr float kDetectThreshold = 0.5f;
constexpr int kImpulses = 15;
constexpr auto kImpulseSpacing = std::chrono::milliseconds(150);
constexpr auto kCpuWindow = std::chrono::seconds(3);
constexpr const char* kBridgeThreadName = "quorrel-pulse";

pa_sample_spec floatStereo() { return pa_sample_spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels}; }

pa_buffer_attr smallBuffer() {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = kChunkFrames * 4 * kChannels * sizeof(float);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kChunkFrames * kChannels * sizeof(float);
  return attr;
}

// A stream of this process's own test clients, with the small buffers of a low-latency program.
pa_simple* openStream(const std::string& server, pa_stream_direction_t direction, const char* device,
                      const char* name) {
  const pa_sample_spec sampleFormat = floatStereo();
  const pa_buffer_attr attr = smallBuffer();
  int error = 0;
  return pa_simple_new(server.c_str(), name, direction, device, name, &sampleFormat, nullptr, &attr, &error);
}

// Another program: silence on the default sink, with one impulse whenever asked.
class ImpulsePlayer {
 public:
  explicit ImpulsePlayer(std::string server) : server_(std::move(server)), thread_([this] { run(); }) {}
  ~ImpulsePlayer() {
    stop_ = true;
    thread_.join();
  }
  // The time the impulse was handed to the server.
  Clock::time_point fire() {
    fire_ = true;
    while (fire_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return firedAt_;
  }

 private:
  void run() {
    pa_simple* stream = openStream(server_, PA_STREAM_PLAYBACK, nullptr, "bench-player");
    if (!stream) return;
    int error = 0;
    std::vector<float> chunk(kChunkFrames * kChannels);
    while (!stop_) {
      std::fill(chunk.begin(), chunk.end(), 0.0f);
      const bool firing = fire_;
      if (firing) chunk[0] = chunk[1] = kImpulse;
      const auto before = Clock::now();
      if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
      if (firing) {
        firedAt_ = before;
        fire_ = false;
      }
    }
    pa_simple_free(stream);
  }
  std::string server_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fire_{false};
  Clock::time_point firedAt_;
  std::thread thread_;
};

// Reads the source and notes when an impulse arrives.
class ImpulseListener {
 public:
  ImpulseListener(std::string server, std::string source)
      : server_(std::move(server)), source_(std::move(source)), thread_([this] { run(); }) {}
  ~ImpulseListener() {
    stop_ = true;
    thread_.join();
  }
  std::optional<Clock::time_point> waitForImpulse(Clock::time_point after) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
      const auto seen = Clock::time_point(Clock::duration(lastSeen_.load()));
      if (seen > after) return seen;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
  }

 private:
  void run() {
    pa_simple* stream = openStream(server_, PA_STREAM_RECORD, source_.c_str(), "bench-listener");
    if (!stream) return;
    int error = 0;
    std::vector<float> chunk(kChunkFrames * kChannels);
    while (!stop_) {
      if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
      if (std::any_of(chunk.begin(), chunk.end(), [](float v) { return v > kDetectThreshold; }))
        lastSeen_ = Clock::now().time_since_epoch().count();
    }
    pa_simple_free(stream);
  }
  std::string server_;
  std::string source_;
  std::atomic<bool> stop_{false};
  std::atomic<Clock::rep> lastSeen_{0};
  std::thread thread_;
};

// The median time from an impulse's write to its arrival at the output's monitor, in ms.
double medianImpulseLatencyMs(ImpulsePlayer& player, ImpulseListener& listener) {
  std::vector<double> samples;
  for (int i = 0; i < kImpulses; ++i) {
    const auto fired = player.fire();
    if (auto seen = listener.waitForImpulse(fired))
      samples.push_back(std::chrono::duration<double, std::milli>(*seen - fired).count());
    std::this_thread::sleep_for(kImpulseSpacing);
  }
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// CPU seconds (user and system) a thread of this process has used.
std::optional<double> threadCpuSeconds(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return std::nullopt;
  std::optional<double> result;
  while (dirent* entry = readdir(tasks)) {
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(dir + "/comm");
    std::string threadName;
    if (!std::getline(comm, threadName) || threadName != name) continue;
    std::ifstream stat(dir + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    result = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  closedir(tasks);
  return result;
}

void BM_BridgeAddedLatencyAndCpu(benchmark::State& state) {
  testing::PulseDaemon daemon;
  daemon.addNullSink("typec", "TYPE C");
  daemon.setDefaultSink("typec");
  VirtualDispatcher dispatch;
  linux_backend::DesktopOptions options;
  options.soundServer = daemon.serverAddress();
  linux_backend::LinuxAudioHardware audio(dispatch, options);
  if (!audio.waitForConnection(10.0)) {
    state.SkipWithError("no sound server");
    return;
  }
  for (auto _ : state) {
    ImpulsePlayer player(daemon.serverAddress());
    ImpulseListener listener(daemon.serverAddress(), "typec.monitor");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double direct = medianImpulseLatencyMs(player, listener);

    AudioBridge bridge(audio);
    auto dsp = std::make_shared<TapDSPState>();
    dsp->targetGain = 1.0f;
    OutputAudioDevice target;
    target.uid = "typec";
    target.name = "TYPE C";
    if (bridge.buildTap(target, dsp, "com.tovarek.quorrel").kind != TapBuildResult::Kind::success) {
      state.SkipWithError("bridge did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double bridged = medianImpulseLatencyMs(player, listener);

    const auto cpuBefore = threadCpuSeconds(kBridgeThreadName);
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(kCpuWindow);
    const auto cpuAfter = threadCpuSeconds(kBridgeThreadName);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    bridge.teardownBridge();

    state.counters["direct_ms"] = direct;
    state.counters["bridged_ms"] = bridged;
    state.counters["added_latency_ms"] = bridged - direct;
    state.counters["bridge_thread_cpu_pct"] = cpuBefore && cpuAfter ? 100.0 * (*cpuAfter - *cpuBefore) / wall : -1;
  }
}
BENCHMARK(BM_BridgeAddedLatencyAndCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorrel

BENCHMARK_MAIN();
