// The audio bridge on real sound servers (PulseAudio, and PipeWire's pulse service), beside the
// server's own module-loopback as the reference, in one run per server:
// - added latency: an impulse timed from another program's write to its arrival at the output's
//   monitor, against the direct path; min/median/max over repetitions, the paths interleaved;
// - discontinuities of a steady tone at the output over a capture window, per path, each beside
//   the same tone played at the same time straight to a reference sink and recorded at its
//   monitor: the direct path over the same window under the same load ("added" is the path's
//   count minus the reference's);
// - CPU over a window (60 s by default): this process and the server, with the bridge idle
//   (nothing playing) against no bridge;
// - BM_ServerCpuAgainstLoopback: the server's CPU with 1 and with 16 tones playing through the
//   bridge beside its own loopback at the bridge's latency carrying the same tones, the two
//   windows interleaved in each of three repetitions, and the bridge's threads, beside what as
//   many wake-ups of a bare thread of the same class cost on this machine.
// `--soak` adds the long run: one program playing two tones (one kept direct as the reference,
// one bridged) for ten minutes per server, recorded at the target: the bridged tone's gaps and
// jumps beyond the direct one's, the drift of its delay behind it, and the server's CPU beside its
// loopback's with the same program, min/median/max over three runs with the load average.
// `--cpu_seconds=N`, `--capture_seconds=N` and `--soak_seconds=N` shorten the windows for a quick
// look (`--soak --soak_seconds=20 --cpu_seconds=10`: about two minutes per server). A run whose
// server dies, or one of whose streams fails, ends with an error that says where, and quotes the
// server's log line when it aborted.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/tap_bridge_render.h"
#include "audio/tap_dsp_state.h"
#include "base/virtual_dispatch.h"
#include "platform/linux/audio/pipewire_audio_carrier.h"
#include "platform/linux/audio/pulse_audio_carrier.h"
#include "platform/linux/audio/audio_carrier_choice.h"
#include "platform/linux/audio/pulse_client.h"
#include "platform/linux/audio/tap_names.h"
#include "platform/support/dual_tone.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_impulse_clients.h"
#include "platform/support/pulse_test_clients.h"
#include "support/wait_until.h"
#include "wake_floor.h"

namespace quorrel {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::SoundServerKind;

constexpr float kToneAmplitude = 0.5f;
constexpr int kImpulsesPerRepetition = 9;
constexpr int kRepetitions = 3;
constexpr auto kImpulseSpacing = std::chrono::milliseconds(150);
// How long an impulse may take to be written, and to arrive.
constexpr auto kImpulseTimeout = std::chrono::milliseconds(2000);
constexpr auto kSettle = std::chrono::milliseconds(700);
// The threads that carry the bridge: the pulse client's, and on PipeWire the carrier's client
// thread; besides them every thread of this process that runs in real time (PipeWire's data
// thread, which renders and which PipeWire names after the process, and the pulse client's once
// it asked). (The rig's control client shares the pulse client's name; it is idle while the tone
// plays; the test players do not run in real time.)
const std::vector<std::string> kBridgeThreadNames{"quorrel-pulse", "quorrel-pw-loop"};
// The bridge's real-time priority, for the wake-up reference.
constexpr int kBridgeFifoPriority = 4;
constexpr const char* kTarget = "typec";
constexpr const char* kLoopbackInput = "loopin";
// The latency the bridge keeps, at which the server's loopback is the reference for its CPU.
constexpr int kLoopbackAtBridgeLatencyMs = 15;
constexpr const char* kReference = "reference";
// The soak's program asks for a 40 ms buffer, as players with small buffers do; the first part of
// its recording, while the bridge settles, is not read.
constexpr double kSoakClientBufferSeconds = 0.04;
constexpr double kSoakSettleSeconds = 0.5;
constexpr float kDualToneLevel = 0.4f;
// The server's share is measured with one tone and with as many as a busy desktop plays.
constexpr int kStreamCounts[] = {1, 16};

double gCpuSeconds = 60.0;
double gCaptureSeconds = 10.0;
double gSoakSeconds = 600.0;

// What a measurement through one path gave: a value, or why there is none.
struct Measured {
  std::optional<double> value;
  std::string error;
};
Measured failed(std::string why) { return {std::nullopt, std::move(why)}; }

// Runs once the measurement is taken, while its clients are still connected.
using BeforeClientsLeave = std::function<void()>;

// The median time from an impulse's write on `sink` to its arrival at the target's monitor, in
// ms. Fails when a client's stream ends (the server or a sink went away) or no impulse arrives.
Measured medianImpulseLatencyMs(const std::string& server, const std::string& sink,
                                const BeforeClientsLeave& beforeClientsLeave) {
  test_support::ImpulsePlayer player(server, sink);
  test_support::ImpulseListener listener(server, std::string(kTarget) + ".monitor");
  std::this_thread::sleep_for(kSettle);
  std::vector<double> samples;
  std::string error;
  for (int i = 0; i < kImpulsesPerRepetition && error.empty(); ++i) {
    const auto fired = player.fire(kImpulseTimeout);
    if (!fired) {
      error = player.ended() ? "the impulse player's stream ended" : "the impulse player did not write";
      break;
    }
    if (auto seen = listener.waitForImpulse(*fired, kImpulseTimeout))
      samples.push_back(std::chrono::duration<double, std::milli>(*seen - *fired).count());
    else if (listener.ended())
      error = "the listener's stream ended";
    std::this_thread::sleep_for(kImpulseSpacing);
  }
  beforeClientsLeave();
  if (!error.empty()) return failed(error);
  if (samples.empty()) return failed("no impulse arrived");
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], {}};
}

// Discontinuities of a steady tone played on `sink` and heard at the target's monitor, and of the
// same tone played straight to the reference sink (as a call, which the bridge leaves where it
// plays), recorded over the same window.
struct ToneDiscontinuities {
  int path = -1;
  int reference = -1;
};
ToneDiscontinuities toneDiscontinuities(const std::string& server, const std::string& sink, double seconds,
                                        const BeforeClientsLeave& beforeClientsLeave = [] {}) {
  test_support::TonePlayer tone(server, kToneAmplitude, sink);
  test_support::TonePlayer referenceTone(server, kToneAmplitude, kReference, test_support::kCallRole);
  std::this_thread::sleep_for(kSettle);
  auto reference = std::async(std::launch::async, [&] {
    return test_support::captureTone(server, std::string(kReference) + ".monitor", seconds, kToneAmplitude, 0.5);
  });
  const auto capture = test_support::captureTone(server, std::string(kTarget) + ".monitor", seconds, kToneAmplitude, 0.5);
  const auto referenceCapture = reference.get();
  beforeClientsLeave();
  if (!capture.recorded || !referenceCapture.recorded) return {};
  return {capture.discontinuities, referenceCapture.discontinuities};
}

// CPU seconds (user and system) of a /proc stat file's owner.
double cpuSecondsOf(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// What the threads named `names` used: CPU seconds, and how often they went to sleep (each
// voluntary switch is one wait that ended in a wake-up).
struct ThreadUse {
  double cpuSeconds = 0;
  double wakeups = 0;
};
ThreadUse threadUse(const std::vector<std::string>& names) {
  ThreadUse total;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return total;
  while (dirent* entry = readdir(tasks)) {
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(dir + "/comm");
    std::string threadName;
    if (!std::getline(comm, threadName)) continue;
    const int policy = sched_getscheduler(std::atoi(entry->d_name)) & ~SCHED_RESET_ON_FORK;
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    if (!realtime && std::find(names.begin(), names.end(), threadName) == names.end()) continue;
    total.cpuSeconds += cpuSecondsOf(dir + "/stat");
    std::ifstream status(dir + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key, 0) == 0) total.wakeups += std::stod(line.substr(key.size()));
    }
  }
  closedir(tasks);
  return total;
}

double serverCpuSeconds(const test_support::PulseDaemon& daemon) {
  double total = 0;
  for (pid_t pid : daemon.serverPids()) total += cpuSecondsOf("/proc/" + std::to_string(pid) + "/stat");
  return total;
}

// Percent of one core each of the counters used over `seconds` of wall time.
std::vector<double> cpuPercent(const std::vector<std::function<double()>>& counters, double seconds) {
  std::vector<double> before;
  for (const auto& counter : counters) before.push_back(counter());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> result;
  for (std::size_t i = 0; i < counters.size(); ++i) result.push_back(100.0 * (counters[i]() - before[i]) / wall);
  return result;
}

// The machine's load average over the last minute, recorded with each figure: others share it.
double loadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  double oneMinute = 0;
  loadavg >> oneMinute;
  return oneMinute;
}

struct Stats {
  double min = 0, median = 0, max = 0;
};
Stats statsOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {values.front(), values[values.size() / 2], values.back()};
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  const Stats s = statsOf(values);
  state.counters[name + "_min"] = s.min;
  state.counters[name + "_median"] = s.median;
  state.counters[name + "_max"] = s.max;
}

// A sound server with the target as default, the loopback's input sink, and the carrier the
// program chooses for it (PipeWire's own on PipeWire).
struct Rig {
  explicit Rig(SoundServerKind serverKind) : kind(serverKind), daemon(serverKind) {
    daemon.addNullSink(kTarget, "TYPE C");
    daemon.addNullSink(kLoopbackInput, "Loopback input");
    daemon.addNullSink(kReference, "Direct reference");
    daemon.setDefaultSink(kTarget);
    options.soundServer = daemon.serverAddress();
    options.pipewireRemote = daemon.pipewireRemote();
    audio = linux_backend::makeAudioCarrier(linux_backend::chooseAudioCarrier(linux_backend::audioSessionFacts(options)),
                                            dispatch, options);
    control = std::make_unique<linux_backend::PulseClient>(daemon.serverAddress(), linux_backend::PulseClient::Events{});
  }
  bool ready() { return carrierConnected() && control->waitForConnection(10.0); }
  bool carrierConnected() {
    if (auto* pulse = dynamic_cast<linux_backend::PulseAudioCarrier*>(audio.get())) return pulse->waitForConnection(10.0);
    if (auto* pipewire = dynamic_cast<linux_backend::PipewireAudioCarrier*>(audio.get()))
      return pipewire->waitForConnection(10.0);
    return false;
  }

  bool startBridge() {
    dsp->targetGain = 1.0f;
    dsp->resetForStart();
    bridging = true;
    return audio->startBridge({kTarget, "TYPE C"}, {"com.tovarek.quorrel", true},
                               std::make_shared<TapBridgeRender>(dsp)) == platform::BridgeStart::started();
  }
  void stopBridge() {
    if (bridging) audio->stopBridge();
    bridging = false;
  }
  // The server's loopback from the input sink's monitor to the target; 0 ms for its default.
  std::optional<std::uint32_t> startLoopback(int latencyMs) {
    std::string arguments = std::string("source=") + kLoopbackInput + ".monitor sink=" + kTarget;
    if (latencyMs > 0) arguments += " latency_msec=" + std::to_string(latencyMs);
    return control->loadModule("module-loopback", arguments);
  }

  SoundServerKind kind;
  test_support::PulseDaemon daemon;
  VirtualDispatcher dispatch;
  linux_backend::DesktopOptions options;
  std::unique_ptr<platform::AudioCarrier> audio;
  std::unique_ptr<linux_backend::PulseClient> control;
  bool bridging = false;
  std::shared_ptr<TapDSPState> dsp = std::make_shared<TapDSPState>();
};

// One path a tone or impulse can take to the target, measured with `measure(sink played to,
// what to do before the measuring clients leave)`. The reference loopback is unloaded while the
// clients that fed it are still connected: PulseAudio 16 aborts when a client leaves while
// module-loopback still queues audio that client wrote in shared memory (its stream's blocks
// are released by the sink's thread as the server copies them out of the leaving client's
// memory, and the two race on the pool's count of imported blocks). Unloading first measures
// the same loopback and leaves it no such blocks to race on.
template <class Measure>
Measured throughPath(Rig& rig, const std::string& path, Measure measure) {
  if (path == "direct") return measure(kTarget, [] {});
  if (path == "bridge") {
    if (!rig.startBridge()) return failed("the bridge did not start");
    Measured result = measure(kTarget, [] {});
    rig.stopBridge();
    return result;
  }
  const auto module = rig.startLoopback(path == "loopback1ms" ? 1 : 0);
  if (!module) return failed("module-loopback did not load");
  bool unloaded = false;
  Measured result = measure(kLoopbackInput, [&] { unloaded = rig.control->unloadModule(*module) == 0; });
  if (!unloaded && result.value) return failed("module-loopback did not unload");
  return result;
}

// Why a run could not go on, naming the server's own report when it aborted.
std::string failure(const Rig& rig, const std::string& what) {
  std::string message = what;
  if (auto line = rig.daemon.abortLine()) {
    message += "; the sound server aborted: " + *line;
  } else if (!rig.daemon.isRunning()) {
    message += "; the sound server has exited";
  }
  return message;
}

// The counters of a CPU window: this process's and the server's CPU seconds, and the bridge
// threads' CPU seconds and wake-ups.
std::vector<std::function<double()>> cpuCounters(const Rig& rig) {
  return {[] { return cpuSecondsOf("/proc/self/stat"); }, [&rig] { return serverCpuSeconds(rig.daemon); },
          [] { return threadUse(kBridgeThreadNames).cpuSeconds; }, [] { return threadUse(kBridgeThreadNames).wakeups; }};
}

// What the counters used over one window while `streams` tones played through `path` ("bridge"
// or "loopback", the server's own at the bridge's latency), in percent of a core.
struct PlayingCpu {
  std::vector<double> percent;
  std::string error;
};
PlayingCpu playingCpu(Rig& rig, const std::vector<std::function<double()>>& counters, const std::string& path,
                      int streams) {
  const bool bridged = path == "bridge";
  std::optional<std::uint32_t> module;
  if (bridged && !rig.startBridge()) return {{}, "the bridge did not start"};
  if (!bridged && !(module = rig.startLoopback(kLoopbackAtBridgeLatencyMs))) return {{}, "module-loopback did not load"};
  PlayingCpu result;
  {
    std::vector<std::unique_ptr<test_support::TonePlayer>> tones;
    // One after the other, as programs start: of sixteen connecting at once some were refused
    // (the server accepts only a few connections at a time).
    for (int i = 0; i < streams; ++i) {
      tones.push_back(std::make_unique<test_support::TonePlayer>(rig.daemon.serverAddress(), kToneAmplitude / streams,
                                                                 bridged ? kTarget : kLoopbackInput));
      (void)test_support::waitUntil([&] { return tones.back()->started(); }, std::chrono::seconds(5));
    }
    // Every tone is playing where the path takes it from (the bridge moves them onto its tap).
    int onSource = 0;
    const bool placed = test_support::waitUntil(
        [&] {
          const auto sinks = rig.control->sinks();
          onSource = 0;
          for (const auto& input : rig.control->sinkInputs())
            for (const auto& sink : sinks)
              if (sink.index == input.sink &&
                  (bridged ? linux_backend::isTapName(sink.name) : sink.name == kLoopbackInput))
                ++onSource;
          return onSource == streams;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (placed) {
      std::this_thread::sleep_for(kSettle);
      result.percent = cpuPercent(counters, gCpuSeconds);
    } else {
      const auto started = std::count_if(tones.begin(), tones.end(), [](const auto& tone) { return tone->started(); });
      result.error = path + ": " + std::to_string(onSource) + " of " + std::to_string(streams) + " tones placed, " +
                     std::to_string(started) + " started";
    }
    if (module) (void)rig.control->unloadModule(*module);
  }
  if (bridged) rig.stopBridge();
  return result;
}

void BM_BridgeAgainstLoopback(benchmark::State& state) {
  const auto kind = static_cast<SoundServerKind>(state.range(0));
  for (auto _ : state) {
    Rig rig(kind);
    if (!rig.ready()) return state.SkipWithError("no sound server");
    const std::string server = rig.daemon.serverAddress();
    const std::vector<std::string> paths{"direct", "bridge", "loopback1ms", "loopbackDefault"};

    // Latency and discontinuities, every path once per repetition.
    std::map<std::string, std::vector<double>> latency, glitches, referenceGlitches;
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
      for (const auto& path : paths) {
        const Measured ms = throughPath(rig, path, [&](const std::string& sink, const BeforeClientsLeave& before) {
          return medianImpulseLatencyMs(server, sink, before);
        });
        if (!ms.value) return state.SkipWithError(failure(rig, path + " latency: " + ms.error).c_str());
        ToneDiscontinuities counts;
        const Measured measured = throughPath(rig, path, [&](const std::string& sink, const BeforeClientsLeave& before) {
          counts = toneDiscontinuities(server, sink, gCaptureSeconds, before);
          if (counts.path < 0 || counts.reference < 0) return failed("a tone recording failed");
          return Measured{double(counts.path), {}};
        });
        if (!measured.value)
          return state.SkipWithError(failure(rig, path + " discontinuities: " + measured.error).c_str());
        latency[path].push_back(*ms.value);
        glitches[path].push_back(counts.path);
        referenceGlitches[path].push_back(counts.reference);
      }
    }
    for (const auto& path : paths) {
      if (path != "direct") {
        std::vector<double> added;
        for (int i = 0; i < kRepetitions; ++i) added.push_back(latency[path][i] - latency["direct"][i]);
        report(state, path + "_added_ms", added);
      }
      report(state, path + "_discontinuities", glitches[path]);
      std::vector<double> addedGlitches;
      for (int i = 0; i < kRepetitions; ++i) addedGlitches.push_back(glitches[path][i] - referenceGlitches[path][i]);
      report(state, path + "_added_discontinuities", addedGlitches);
    }

    // CPU: the idle baseline without a bridge, the idle bridge.
    const auto counters = cpuCounters(rig);
    const auto baseline = cpuPercent(counters, gCpuSeconds);
    if (!rig.startBridge()) return state.SkipWithError(failure(rig, "the bridge did not start").c_str());
    std::this_thread::sleep_for(std::chrono::seconds(3));  // it idles two seconds after silence
    const auto idle = cpuPercent(counters, gCpuSeconds);
    rig.stopBridge();
    state.counters["idle_quorrel_cpu_pct"] = idle[0];
    state.counters["idle_server_extra_cpu_pct"] = idle[1] - baseline[1];

    if (!rig.daemon.isRunning()) return state.SkipWithError(failure(rig, "CPU windows").c_str());
    state.counters["load_average"] = loadAverage();
  }
}
BENCHMARK(BM_BridgeAgainstLoopback)
    ->ArgName("pipewire")
    ->Arg(static_cast<int>(SoundServerKind::pulseaudio))
    ->Arg(static_cast<int>(SoundServerKind::pipewire))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The server's share while tones play, through the bridge and through its own loopback at the
// bridge's latency with the same tones, one window after the other in every repetition; with one
// tone and with sixteen.
void BM_ServerCpuAgainstLoopback(benchmark::State& state) {
  const auto kind = static_cast<SoundServerKind>(state.range(0));
  for (auto _ : state) {
    Rig rig(kind);
    if (!rig.ready()) return state.SkipWithError("no sound server");
    const auto counters = cpuCounters(rig);
    for (const int streams : kStreamCounts) {
      std::vector<double> bridged, looped, ratio, threadCpu, wakeups;
      for (int repetition = 0; repetition < kRepetitions; ++repetition) {
        const auto throughBridge = playingCpu(rig, counters, "bridge", streams);
        if (!throughBridge.error.empty()) return state.SkipWithError(failure(rig, throughBridge.error).c_str());
        const auto throughLoopback = playingCpu(rig, counters, "loopback", streams);
        if (!throughLoopback.error.empty()) return state.SkipWithError(failure(rig, throughLoopback.error).c_str());
        bridged.push_back(throughBridge.percent[1]);
        looped.push_back(throughLoopback.percent[1]);
        ratio.push_back(throughLoopback.percent[1] > 0 ? throughBridge.percent[1] / throughLoopback.percent[1] : 0.0);
        threadCpu.push_back(throughBridge.percent[2]);
        // Per second, as the counters' percentages are per hundred seconds.
        wakeups.push_back(throughBridge.percent[3] / 100.0);
      }
      const std::string prefix = "streams" + std::to_string(streams) + "_";
      report(state, prefix + "bridge_server_cpu_pct", bridged);
      report(state, prefix + "loopback15ms_server_cpu_pct", looped);
      report(state, prefix + "server_cpu_ratio_to_loopback", ratio);
      report(state, prefix + "bridge_thread_cpu_pct", threadCpu);
      report(state, prefix + "bridge_wakeups_per_s", wakeups);
      // The reference for the thread: what that many wake-ups of a bare thread of the same class
      // cost here.
      if (streams == 1)
        state.counters["wake_floor_cpu_pct"] =
            bench::wakeFloorCpuPercent(statsOf(wakeups).median, gCpuSeconds, kBridgeFifoPriority);
    }
    state.counters["load_average"] = loadAverage();
  }
}
BENCHMARK(BM_ServerCpuAgainstLoopback)
    ->ArgName("pipewire")
    ->Arg(static_cast<int>(SoundServerKind::pulseaudio))
    ->Arg(static_cast<int>(SoundServerKind::pipewire))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// What one run of the dual tone through a path showed: gaps and jumps of the bridged tone beyond
// the direct one's, how far its delay behind the direct tone wandered, and the server's CPU.
struct SoakRun {
  double addedGaps = 0;
  double addedJumps = 0;
  double medianDelayMs = 0;
  double delayDriftMs = 0;
  double serverCpuPct = 0;
  std::string error;
};

// The target's monitor recorded for `seconds` (after the settling part), and the server's CPU in
// percent of a core over the same time: the soak's windows, bridged and looped, do the same work
// besides the path.
std::pair<std::optional<std::vector<float>>, double> recordTarget(Rig& rig, double seconds) {
  const double before = serverCpuSeconds(rig.daemon);
  const auto start = Clock::now();
  auto samples = test_support::recordSource(rig.daemon.serverAddress(), std::string(kTarget) + ".monitor", seconds,
                                            kSoakSettleSeconds);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return {std::move(samples), 100.0 * (serverCpuSeconds(rig.daemon) - before) / wall};
}

// The dual tone (the reference as a call, which stays on the target, the other carried by the
// bridge) recorded at the target for `seconds`, with the server's CPU over the same window.
SoakRun bridgedDualTone(Rig& rig, double seconds) {
  SoakRun run;
  if (!rig.startBridge()) return {.error = "the bridge did not start"};
  {
    test_support::DualTonePlayer player(rig.daemon.serverAddress(), kDualToneLevel, kSoakClientBufferSeconds);
    const bool placed = test_support::waitUntil(
        [&] {
          const auto sinks = rig.control->sinks();
          int onTap = 0, onTarget = 0;
          for (const auto& input : rig.control->sinkInputs())
            for (const auto& sink : sinks)
              if (sink.index == input.sink) {
                if (linux_backend::isTapName(sink.name)) ++onTap;
                if (sink.name == kTarget) ++onTarget;
              }
          // The bridged tone on the tap; the call on the target, and on PulseAudio the bridge's
          // playback too (PipeWire's carrier is no pulse stream).
          const int onTargetWithTheBridge = rig.kind == SoundServerKind::pulseaudio ? 2 : 1;
          return player.started() && onTap == 1 && onTarget == onTargetWithTheBridge;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (!placed) {
      run.error = "the dual tone was not placed";
    } else {
      const auto [samples, serverCpu] = recordTarget(rig, seconds);
      run.serverCpuPct = serverCpu;
      if (!samples) {
        run.error = "the recording failed";
      } else {
        const auto analysis = test_support::analyseDualTone(*samples, kDualToneLevel);
        run.addedGaps = analysis.bridgedGaps - analysis.directGaps;
        run.addedJumps = analysis.bridgedJumps - analysis.directJumps;
        if (analysis.latencies.empty()) {
          run.error = "no mark of both tones was heard";
        } else {
          const Stats delay = statsOf(analysis.latencies);
          run.medianDelayMs = 1000.0 * delay.median;
          run.delayDriftMs = 1000.0 * (delay.max - delay.min);
        }
      }
    }
  }
  rig.stopBridge();
  return run;
}

// The server's CPU while the same dual tone plays through its own loopback at the bridge's
// latency (both tones: the program plays to the loopback's input as its default output), recorded
// at the target as the bridged run is.
std::optional<double> loopedDualToneCpu(Rig& rig, double seconds) {
  const auto module = rig.startLoopback(kLoopbackAtBridgeLatencyMs);
  if (!module) return std::nullopt;
  rig.daemon.setDefaultSink(kLoopbackInput);
  std::optional<double> percent;
  {
    test_support::DualTonePlayer player(rig.daemon.serverAddress(), kDualToneLevel, kSoakClientBufferSeconds);
    if (test_support::waitUntil([&] { return player.started(); }, std::chrono::seconds(10))) {
      const auto [samples, serverCpu] = recordTarget(rig, seconds);
      if (samples) percent = serverCpu;
    }
    (void)rig.control->unloadModule(*module);
  }
  rig.daemon.setDefaultSink(kTarget);
  return percent;
}

// The long run: the dual tone through the bridge for ten minutes (`--soak_seconds`), then the
// server's loopback with the same program for the CPU window; three runs per server.
void BM_BridgeSoak(benchmark::State& state) {
  const auto kind = static_cast<SoundServerKind>(state.range(0));
  for (auto _ : state) {
    Rig rig(kind);
    if (!rig.ready()) return state.SkipWithError("no sound server");
    std::vector<double> gaps, jumps, delay, drift, bridgedCpu, loopedCpu, ratio, load;
    for (int run = 0; run < kRepetitions; ++run) {
      const SoakRun soak = bridgedDualTone(rig, gSoakSeconds);
      if (!soak.error.empty()) return state.SkipWithError(failure(rig, soak.error).c_str());
      const auto looped = loopedDualToneCpu(rig, std::min(gSoakSeconds, gCpuSeconds));
      if (!looped) return state.SkipWithError(failure(rig, "the loopback's window failed").c_str());
      gaps.push_back(soak.addedGaps);
      jumps.push_back(soak.addedJumps);
      delay.push_back(soak.medianDelayMs);
      drift.push_back(soak.delayDriftMs);
      bridgedCpu.push_back(soak.serverCpuPct);
      loopedCpu.push_back(*looped);
      ratio.push_back(*looped > 0 ? soak.serverCpuPct / *looped : 0.0);
      load.push_back(loadAverage());
    }
    report(state, "bridge_added_gaps", gaps);
    report(state, "bridge_added_jumps", jumps);
    report(state, "bridge_delay_behind_direct_ms", delay);
    report(state, "bridge_delay_drift_ms", drift);
    report(state, "bridge_server_cpu_pct", bridgedCpu);
    report(state, "loopback15ms_server_cpu_pct", loopedCpu);
    report(state, "server_cpu_ratio_to_loopback", ratio);
    report(state, "load_average", load);
    state.counters["soak_seconds"] = gSoakSeconds;
  }
}

}  // namespace
}  // namespace quorrel

int main(int argc, char** argv) {
  bool soak = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--soak") {
      soak = true;
    } else if (argument.rfind("--cpu_seconds=", 0) == 0) {
      quorrel::gCpuSeconds = std::stod(argument.substr(14));
    } else if (argument.rfind("--capture_seconds=", 0) == 0) {
      quorrel::gCaptureSeconds = std::stod(argument.substr(18));
    } else if (argument.rfind("--soak_seconds=", 0) == 0) {
      quorrel::gSoakSeconds = std::stod(argument.substr(15));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (soak) {
    benchmark::RegisterBenchmark("BM_BridgeSoak", quorrel::BM_BridgeSoak)
        ->ArgName("pipewire")
        ->Arg(static_cast<int>(quorrel::test_support::SoundServerKind::pulseaudio))
        ->Arg(static_cast<int>(quorrel::test_support::SoundServerKind::pipewire))
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
