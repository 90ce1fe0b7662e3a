// DDC/CI costs on the DDC queue, bus time excluded (the monitor is emulated, time is virtual).
// Probe at start: finding one display's channel in a sysfs tree of eight connectors, opening its
// node and reading its backlight level, beside reading the same eight EDID files alone. Scheduler
// decision: a requested level up to the Set VCP Feature command handed to the bus, beside
// building and handing over the same bytes directly. Each pair runs in alternating batches; the
// figures are min/median/max over the repetitions.
//
// Monitor wear: the writes a 5-second slider drag at 120 Hz costs, with one write per message gap
// (the pace before) and with one per kMinWriteInterval (now), and how long after the drag's last
// level the monitor shows it. Slow monitors: for monitors replying after 40, 80 and 200 ms, the
// virtual time until the first start's probe finds the level and the next start's (with the wait
// kept), the virtual time from a step to its command on the bus, and the program's own time per
// step beside handing the same bytes to the bus directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/virtual_dispatch.h"
#include "bench_report.h"
#include "platform/ddc/emulated_ddc_monitor.h"
#include "platform/linux/display/ddc/ddc_channel.h"
#include "platform/linux/display/ddc/ddc_channel_locator.h"
#include "display/ddc_write_scheduler.h"
#include "platform/linux/display/ddc/i2c_dev_bus.h"
#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRepetitions = 15;
constexpr int kConnectors = 8;

template <class Work>
double nanosPerOp(int ops, Work&& work) {
  const auto start = Clock::now();
  for (int i = 0; i < ops; ++i) work(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ops;
}

std::vector<std::uint8_t> edidOf(int serial) {
  std::vector<std::uint8_t> edid(256, 0x20);
  edid[0] = 0;
  edid[1] = 0xFF;
  edid[12] = static_cast<std::uint8_t>(serial);
  return edid;
}

// Eight connectors with ddc links, the last one the display looked for.
struct FakeSystem {
  quorrel::test_support::TempFolder root;
  DdcSystemRoots roots{root / "sys", root / "dev"};
  FakeSystem() {
    for (int i = 0; i < kConnectors; ++i) {
      const std::string adapter = "i2c-" + std::to_string(i);
      const std::string connector = roots.sys + "/class/drm/card0-DP-" + std::to_string(i);
      fs::create_directories(roots.sys + "/devices/" + adapter);
      fs::create_directories(connector);
      const auto edid = edidOf(i);
      std::ofstream(connector + "/edid", std::ios::binary).write(reinterpret_cast<const char*>(edid.data()), 256);
      fs::create_directory_symlink("../../../devices/" + adapter, connector + "/ddc");
      fs::create_directories(roots.dev);
      fs::create_symlink("/dev/null", roots.dev + "/" + adapter);
    }
  }
};

std::size_t readEveryEdid(const FakeSystem& s) {
  std::size_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(s.roots.sys + "/class/drm")) {
    std::ifstream in(entry.path() / "edid", std::ios::binary);
    std::vector<char> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += contents.size();
  }
  return bytes;
}

// Locates, opens and probes one display; true when it found the emulated level.
bool probeOnce(const FakeSystem& s, VirtualDispatcher& dispatch, Queue& queue, testing::EmulatedDdcMonitor& monitor) {
  const DdcChannelLocation location = locateDdcChannel(s.roots, edidOf(kConnectors - 1), {"DP-7", std::nullopt});
  if (location.state != DdcChannelState::found) return false;
  if (openI2cDevBus(location.devicePath).status != DdcOpenStatus::opened) return false;
  auto channel = DdcChannel::create(dispatch, queue, monitor.connect());
  VcpValue value;
  queue.post([&] { channel->readBrightness([&](DdcStatus, VcpValue v) { value = v; }); });
  dispatch.advance(0.1);
  return value == VcpValue{33, 100};
}

void BM_ProbeAtStart(benchmark::State& state) {
  FakeSystem s;
  VirtualDispatcher dispatch;
  auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
  testing::EmulatedDdcMonitor monitor(dispatch, 33, 100);
  if (!probeOnce(s, dispatch, *queue, monitor) || readEveryEdid(s) != 256u * kConnectors) {
    state.SkipWithError("the probe did not find the display's level");
    return;
  }
  constexpr int kOps = 200;
  std::vector<double> probes, reads;
  bool ok = true;
  for (auto _ : state) {
    for (int r = 0; r < kRepetitions; ++r) {
      reads.push_back(nanosPerOp(kOps, [&](int) { benchmark::DoNotOptimize(readEveryEdid(s)); }));
      probes.push_back(nanosPerOp(kOps, [&](int) { ok = probeOnce(s, dispatch, *queue, monitor) && ok; }));
    }
  }
  if (!ok) state.SkipWithError("a probe failed while timed");
  bench::reportSamples(state, "probe_per_display", probes);
  bench::reportSamples(state, "read_8_edids_alone", reads);
  state.counters["virtual_ms_per_probe"] = 40;  // The reply delay; probes of several displays overlap.
}
BENCHMARK(BM_ProbeAtStart)->Iterations(1)->Unit(benchmark::kMicrosecond);

// A bus that takes every message at once and keeps the last one.
class InstantBus : public DdcBus {
 public:
  int write(std::span<const std::uint8_t> bytes) override {
    std::copy(bytes.begin(), bytes.end(), last.begin());
    ++messages;
    return 0;
  }
  int read(std::span<std::uint8_t>) override { return 0; }
  std::array<std::uint8_t, 7> last{};
  int messages = 0;
};

void BM_SchedulerDecision(benchmark::State& state) {
  VirtualDispatcher dispatch;
  auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
  auto owned = std::make_unique<InstantBus>();
  InstantBus& bus = *owned;
  auto scheduler = DdcWriteScheduler::create(dispatch, *queue, DdcChannel::create(dispatch, *queue, std::move(owned)),
                                             std::nullopt, {});
  InstantBus reference;
  // Each level differs from the one before, so each request makes a command.
  auto levelOf = [](int i) { return static_cast<std::uint16_t>(i % 100 + 1 + (i / 100) % 2 * 100); };
  auto decide = [&](int i) {
    scheduler->request(levelOf(i));
    dispatch.runUntilIdle();
  };
  auto direct = [&](int i) {
    const auto command = setVcpCommand(kVcpBrightness, levelOf(i));
    reference.write(command);
    benchmark::ClobberMemory();
  };

  const double gap = std::chrono::duration<double>(DdcWriteScheduler::kMinWriteInterval).count();
  decide(7);
  if (bus.messages != 1 || bus.last != setVcpCommand(kVcpBrightness, levelOf(7))) {
    state.SkipWithError("the request did not reach the bus");
    return;
  }
  constexpr int kOps = 500;
  std::vector<double> decisions, directs, coalesced;
  for (auto _ : state) {
    for (int r = 0; r < kRepetitions; ++r) {
      // One request per message gap, so every one goes out; the gaps pass outside the timing, and
      // the direct path is timed one call at a time alike, so both carry the clock's own cost.
      double decided = 0;
      double sent = 0;
      for (int i = 0; i < kOps; ++i) {
        dispatch.advance(gap);
        sent += nanosPerOp(1, [&](int) { direct(i); });
        decided += nanosPerOp(1, [&](int) { decide(i); });
      }
      directs.push_back(sent / kOps);
      decisions.push_back(decided / kOps);
      // Requests while the monitor is not ready: each replaces the waiting one.
      coalesced.push_back(nanosPerOp(kOps, [&](int i) { scheduler->request(levelOf(i)); }));
      dispatch.advance(gap);
    }
  }
  if (bus.last != setVcpCommand(kVcpBrightness, levelOf(kOps - 1))) state.SkipWithError("the last level was not sent");
  bench::reportSamples(state, "request_to_command", decisions);
  bench::reportSamples(state, "request_while_waiting", coalesced);
  bench::reportSamples(state, "same_bytes_directly", directs);
}
BENCHMARK(BM_SchedulerDecision)->Iterations(1)->Unit(benchmark::kMicrosecond);

struct DragOutcome {
  std::size_t writes = 0;
  int busiestSecond = 0;
  bool endsOnLastLevel = false;
  // From the drag's last level asked for to the monitor taking it, in milliseconds.
  double lastLevelAfterMs = 0;
};

// A drag from 100 down to 10 over five seconds at 120 Hz, with at most one write per `interval`.
DragOutcome dragWith(Duration interval) {
  VirtualDispatcher dispatch;
  auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
  testing::EmulatedDdcMonitor monitor(dispatch, 100, 100);
  auto scheduler = DdcWriteScheduler::create(dispatch, *queue, DdcChannel::create(dispatch, *queue, monitor.connect()),
                                             std::uint16_t{100}, {}, interval);
  constexpr int kHertz = 120;
  constexpr int kFrames = 5 * kHertz;
  std::uint16_t last = 0;
  double lastAskedAt = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    last = static_cast<std::uint16_t>(100 - 90 * frame / (kFrames - 1));
    lastAskedAt = dispatch.now();
    queue->post([&, level = last] { scheduler->request(level); });
    dispatch.advance(1.0 / kHertz);
  }
  dispatch.advance(1.0);
  DragOutcome outcome;
  const auto& commands = monitor.commands();
  outcome.writes = commands.size();
  for (std::size_t i = 0, j = 0; i < commands.size(); ++i) {
    while (commands[j].at + std::chrono::seconds(1) <= commands[i].at) ++j;
    outcome.busiestSecond = std::max(outcome.busiestSecond, static_cast<int>(i - j + 1));
  }
  outcome.endsOnLastLevel = !commands.empty() && commands.back().level == last;
  if (!commands.empty()) {
    outcome.lastLevelAfterMs = std::max(0.0, std::chrono::duration<double, std::milli>(commands.back().at).count() -
                                                 lastAskedAt * 1000);
  }
  return outcome;
}

void BM_DragWrites(benchmark::State& state) {
  DragOutcome before, after;
  for (auto _ : state) {
    before = dragWith(kDdcMessageGap);
    after = dragWith(DdcWriteScheduler::kMinWriteInterval);
  }
  if (!before.endsOnLastLevel || !after.endsOnLastLevel) state.SkipWithError("a drag did not end on its last level");
  state.counters["writes_per_drag_before"] = static_cast<double>(before.writes);
  state.counters["writes_per_drag_now"] = static_cast<double>(after.writes);
  std::printf("5 s drag at 120 Hz: %zu writes before (at most %d in a second, last level after %.0f ms), "
              "%zu now (at most %d in a second, last level after %.0f ms)\n",
              before.writes, before.busiestSecond, before.lastLevelAfterMs, after.writes, after.busiestSecond,
              after.lastLevelAfterMs);
}
BENCHMARK(BM_DragWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Probe {
  // Virtual milliseconds until a fresh channel read the monitor's level; -1 when it did not.
  double foundAfterMs = -1;
  // Messages and reads on the bus meanwhile.
  std::size_t transfers = 0;
};

Probe probeOnce(VirtualDispatcher& dispatch, Queue& queue, testing::EmulatedDdcMonitor& monitor,
                std::chrono::microseconds replyWait, std::chrono::microseconds* learned) {
  auto channel = DdcChannel::create(dispatch, queue, monitor.connect(), replyWait, [learned](std::chrono::microseconds w) {
    if (learned) *learned = w;
  });
  dispatch.advance(0.1);  // Past the message gap of whatever went before.
  const double start = dispatch.now();
  const std::size_t transfers = monitor.attempts().size();
  Probe probe;
  queue.post([&] {
    channel->readBrightness([&](DdcStatus status, VcpValue value) {
      if (status == DdcStatus::ok && value == VcpValue{33, 100}) probe.foundAfterMs = (dispatch.now() - start) * 1000;
    });
  });
  dispatch.advance(2.0);
  probe.transfers = monitor.attempts().size() - transfers;
  return probe;
}

void BM_StepOnSlowMonitors(benchmark::State& state) {
  constexpr int kOps = 200;
  const int delays[] = {40, 80, 200};
  std::map<int, std::vector<double>> steps;
  std::vector<double> directs;
  std::map<int, Probe> firstProbe, nextProbe;
  std::map<int, double> stepToBus;
  bool ok = true;
  for (auto _ : state) {
    for (int r = 0; r < kRepetitions; ++r) {
      for (int delay : delays) {
        VirtualDispatcher dispatch;
        auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
        testing::EmulatedDdcMonitor monitor(dispatch, 33, 100);
        monitor.setReplyDelay(std::chrono::milliseconds(delay), testing::EmulatedDdcMonitor::EarlyRead::nak);
        std::chrono::microseconds learned = kDdcReplyDelay;
        firstProbe[delay] = probeOnce(dispatch, *queue, monitor, kDdcReplyDelay, &learned);
        nextProbe[delay] = probeOnce(dispatch, *queue, monitor, learned, nullptr);
        ok = ok && firstProbe[delay].foundAfterMs >= 0 && nextProbe[delay].foundAfterMs >= 0;

        // Steps of one 16th each, a write interval apart, on the channel the next start opened.
        auto scheduler = DdcWriteScheduler::create(
            dispatch, *queue, DdcChannel::create(dispatch, *queue, monitor.connect(), learned), std::uint16_t{33}, {});
        dispatch.advance(0.3);
        double spent = 0;
        double latency = 0;
        for (int i = 0; i < kOps; ++i) {
          const auto level = static_cast<std::uint16_t>(i % 2 ? 33 : 39);
          const std::size_t before = monitor.commands().size();
          const double askedAt = dispatch.now();
          spent += nanosPerOp(1, [&](int) {
            scheduler->request(level);
            dispatch.runUntilIdle();
          });
          ok = ok && monitor.commands().size() == before + 1 && monitor.level() == level;
          latency = std::max(latency, (std::chrono::duration<double>(monitor.commands().back().at).count() - askedAt) * 1000);
          dispatch.advance(DdcWriteScheduler::kMinWriteInterval);
        }
        steps[delay].push_back(spent / kOps);
        stepToBus[delay] = latency;
      }
      InstantBus reference;
      double sent = 0;
      for (int i = 0; i < kOps; ++i) {
        sent += nanosPerOp(1, [&](int) {
          reference.write(setVcpCommand(kVcpBrightness, static_cast<std::uint16_t>(i % 2 ? 33 : 39)));
          benchmark::ClobberMemory();
        });
      }
      directs.push_back(sent / kOps);
    }
  }
  if (!ok) state.SkipWithError("a slow monitor was not found or a step did not reach it");
  for (int delay : delays) {
    std::printf("monitor replying after %3d ms: first start finds it after %.0f ms (%zu transfers), the next after "
                "%.0f ms (%zu); a step reaches the bus %.0f ms after it is asked for\n",
                delay, firstProbe[delay].foundAfterMs, firstProbe[delay].transfers, nextProbe[delay].foundAfterMs,
                nextProbe[delay].transfers, stepToBus[delay]);
    bench::reportSamples(state, "step_" + std::to_string(delay) + "ms_monitor", steps[delay]);
  }
  bench::reportSamples(state, "same_bytes_directly", directs);
}
BENCHMARK(BM_StepOnSlowMonitors)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorrel::linux_backend

BENCHMARK_MAIN();
