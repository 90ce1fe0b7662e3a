// A brightness key press through the display controller up to the Set VCP Feature transaction
// issued on the DDC queue, on the simulated machine with an emulated DDC/CI monitor: bus time is
// excluded and time is virtual, so the figure is the program's own work on both queues. Beside it,
// in alternating batches, the same key press on a software-dimmed display (ramp, table, saved
// level). The figures are min/median/max over the repetitions. A second benchmark replays a
// 5-second slider drag at 120 Hz and reports the most writes the monitor took in any second and
// whether the drag ended on its last level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/virtual_dispatch.h"
#include "bench_report.h"
#include "display/display_controller.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "services/app_language.h"

namespace quorrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepetitions = 15;
constexpr int kPressesPerBatch = 200;
constexpr std::uint16_t kMaximum = 100;

class SilentIndicator : public LevelIndicator {
 public:
  void show(HUDKind, const std::string&, std::optional<std::uint32_t>, double) override {}
};

// A laptop with two monitors; the Dell answers over DDC/CI, the LG is software dimmed.
struct Machine {
  VirtualDispatcher dispatch;
  sim::SimPlatform sim{dispatch};
  sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(sim);
  AtomicRoutingBox routingBox;
  SilentIndicator indicator;
  AppLanguage language{sim.settings, sim.system};
  std::shared_ptr<DisplayController> controller;

  Machine() {
    sim.displays.ddc().addMonitor(laptop.dell, 50, kMaximum);
    controller = DisplayController::create(
        {dispatch, sim.settings, sim.windowing, sim.displays, routingBox, indicator, language});
    dispatch.advance(DDCBridge::kProbeTimeout);
  }
  void pointAt(platform::DisplayID id) {
    for (const platform::ScreenInfo& s : sim.windowing.screens()) {
      if (s.number == id) sim.windowing.setMouseLocation(Point{s.frame.midX(), s.frame.midY()});
    }
  }
  double level(platform::DisplayID id) const {
    for (const ManagedDisplay& d : controller->displays()) {
      if (d.id == id) return d.brightness;
    }
    return -1;
  }
};

// The nanoseconds of one batch of key presses on the display under the pointer, each press
// followed by the queues' work it started; the monitor's write interval passes outside the timing.
double timedPresses(Machine& m, int& pressIndex) {
  double total = 0;
  for (int i = 0; i < kPressesPerBatch; ++i, ++pressIndex) {
    // Down and up in turn, so every press changes the level.
    const bool up = pressIndex % 2 != 0;
    const auto start = Clock::now();
    m.controller->handleBrightnessKey(up, false);
    m.dispatch.runUntilIdle();
    total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    m.dispatch.advance(DdcWriteScheduler::kMinWriteInterval + std::chrono::milliseconds(10));
  }
  return total / kPressesPerBatch;
}

void BM_KeyPressToDdcTransaction(benchmark::State& state) {
  Machine m;
  m.pointAt(m.laptop.dell);
  int presses = 0;
  const std::size_t before = m.sim.displays.ddc().commands(m.laptop.dell).size();
  timedPresses(m, presses);
  // Each press issued one transaction, right away, with the level the key asked for.
  const auto commands = m.sim.displays.ddc().commands(m.laptop.dell);
  const auto expected = static_cast<std::uint16_t>(std::lround(m.level(m.laptop.dell) * kMaximum));
  if (m.controller->displays().front().mode != BrightnessMode::hardwareDDC ||
      commands.size() - before != static_cast<std::size_t>(kPressesPerBatch) || commands.back().level != expected) {
    state.SkipWithError("the key presses did not each reach the monitor");
    return;
  }
  std::vector<double> ddc, gamma;
  int gammaPresses = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRepetitions; ++r) {
      m.pointAt(m.laptop.lg);
      gamma.push_back(timedPresses(m, gammaPresses));
      m.pointAt(m.laptop.dell);
      ddc.push_back(timedPresses(m, presses));
    }
  }
  if (m.sim.displays.ddc().commands(m.laptop.dell).size() - before !=
      static_cast<std::size_t>(kPressesPerBatch) * (1 + kRepetitions)) {
    state.SkipWithError("a timed key press did not reach the monitor");
  }
  bench::reportSamples(state, "key_to_ddc_transaction", ddc);
  bench::reportSamples(state, "key_to_gamma_table", gamma);
}
BENCHMARK(BM_KeyPressToDdcTransaction)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_DragAt120HzWritesPerSecond(benchmark::State& state) {
  constexpr int kHertz = 120;
  constexpr int kSeconds = 5;
  int busiest = 0;
  bool endsOnLastLevel = false;
  for (auto _ : state) {
    Machine m;
    const int steps = kHertz * kSeconds;
    double last = 0;
    for (int i = 0; i < steps; ++i) {
      last = 1.0 - 0.9 * i / (steps - 1);
      m.controller->setBrightness(m.laptop.dell, last, false);
      m.dispatch.advance(1.0 / kHertz);
    }
    m.dispatch.advance(DdcWriteScheduler::kMinWriteInterval + std::chrono::milliseconds(50));
    const auto commands = m.sim.displays.ddc().commands(m.laptop.dell);
    for (std::size_t i = 0, j = 0; i < commands.size(); ++i) {
      while (commands[j].at + 1.0 <= commands[i].at) ++j;
      busiest = std::max(busiest, static_cast<int>(i - j + 1));
    }
    endsOnLastLevel = !commands.empty() && commands.back().level == std::lround(last * kMaximum);
    state.counters["writes_total"] = static_cast<double>(commands.size());
  }
  if (!endsOnLastLevel) state.SkipWithError("the drag did not end on its last level");
  state.counters["most_writes_in_a_second"] = busiest;
  state.counters["ends_on_last_level"] = endsOnLastLevel ? 1 : 0;
  std::printf("drag at %d Hz: at most %d writes in any second, ends on its last level: %s\n", kHertz, busiest,
              endsOnLastLevel ? "yes" : "no");
}
BENCHMARK(BM_DragAt120HzWritesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorrel

BENCHMARK_MAIN();
