// DDC/CI costs on the DDC queue, bus time excluded (the monitor is emulated, time is virtual).
// Probe at start: finding one display's channel in a sysfs tree of eight connectors, opening its
// node and reading its backlight level, beside reading the same eight EDID files alone. Scheduler
// decision: a requested level up to the Set VCP Feature command handed to the bus, beside
// building and handing over the same bytes directly. Each pair runs in alternating batches; the
// figures are min/median/max over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
        dispatch.advance(0.05);
        sent += nanosPerOp(1, [&](int) { direct(i); });
        decided += nanosPerOp(1, [&](int) { decide(i); });
      }
      directs.push_back(sent / kOps);
      decisions.push_back(decided / kOps);
      // Requests while the monitor is not ready: each replaces the waiting one.
      coalesced.push_back(nanosPerOp(kOps, [&](int i) { scheduler->request(levelOf(i)); }));
      dispatch.advance(0.05);
    }
  }
  if (bus.last != setVcpCommand(kVcpBrightness, levelOf(kOps - 1))) state.SkipWithError("the last level was not sent");
  bench::reportSamples(state, "request_to_command", decisions);
  bench::reportSamples(state, "request_while_waiting", coalesced);
  bench::reportSamples(state, "same_bytes_directly", directs);
}
BENCHMARK(BM_SchedulerDecision)->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorrel::linux_backend

BENCHMARK_MAIN();
