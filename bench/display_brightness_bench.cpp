// One slider step on a software-dimmed display (level, ramp, table write, saved-level write)
// beside building the 256-entry ramp alone, in the same run; the step may cost at most three
// ramps. The drag benchmark replays a 5-second slider drag at 120 Hz in virtual time and reports
// how often the settings reached the settings file of a store that persists as the settings
// store contract says (soon after a write, coalesced, and at quit). Each checks its result before
// it times: the ramp is the level's, the step's table reached the display and its level the
// settings, and the drag's last level reached the file without a write per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <memory>

#include "base/virtual_dispatch.h"
#include "bench_report.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "services/app_language.h"

namespace quorrel {
namespace {

class SilentIndicator : public LevelIndicator {
 public:
  void show(HUDKind, const std::string&, std::optional<std::uint32_t>, double) override {}
};

// A settings store that writes its "file" the way the settings contract asks: the in-memory
// value at once, the file at most once per persist interval (trailing), and at flush.
class CoalescingFileStore : public platform::SettingsStore {
 public:
  static constexpr Duration kPersistInterval = std::chrono::milliseconds(250);

  CoalescingFileStore(Dispatcher& dispatcher, sim::SimSettingsStore& memory)
      : dispatcher_(dispatcher), memory_(memory) {}

  std::optional<platform::SettingValue> value(const std::string& key) const override {
    return memory_.value(key);
  }
  void setValue(const std::string& key, platform::SettingValue value) override {
    memory_.setValue(key, std::move(value));
    schedulePersist();
  }
  void removeValue(const std::string& key) override {
    memory_.removeValue(key);
    schedulePersist();
  }
  void flush() override {
    if (pending_) persist();
  }

  int fileWrites = 0;
  std::optional<platform::SettingValue> fileValue(const std::string& key) const {
    auto it = file_.find(key);
    if (it == file_.end()) return std::nullopt;
    return it->second;
  }

 private:
  void schedulePersist() {
    if (pending_) return;
    pending_ = true;
    dispatcher_.main().postAfter(kPersistInterval, [this] {
      if (pending_) persist();
    });
  }
  void persist() {
    pending_ = false;
    ++fileWrites;
    file_ = memory_.all();
  }

  Dispatcher& dispatcher_;
  sim::SimSettingsStore& memory_;
  bool pending_ = false;
  std::map<std::string, platform::SettingValue> file_;
};

// A laptop with two monitors and a started display controller, whose settings go to the
// simulated store or through a coalescing file store in front of it.
struct Machine {
  VirtualDispatcher dispatch;
  sim::SimPlatform sim{dispatch};
  sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(sim);
  CoalescingFileStore fileStore{dispatch, sim.settings};
  AtomicRoutingBox routingBox;
  SilentIndicator indicator;
  AppLanguage language{sim.settings, sim.system};
  std::shared_ptr<DisplayController> controller;

  explicit Machine(bool coalescingFile) {
    platform::SettingsStore& settings =
        coalescingFile ? static_cast<platform::SettingsStore&>(fileStore) : sim.settings;
    controller = DisplayController::create(
        {dispatch, settings, sim.windowing, sim.displays, routingBox, indicator, language});
    dispatch.runUntilIdle();
  }
};

// Levels a slider passes through, never reaching the identity threshold.
double sliderLevel(std::int64_t step) { return 0.05 + 0.9 * static_cast<double>(step % 997) / 997; }

// The level the checks dim to.
constexpr double kCheckedLevel = 0.5;

void BM_GammaRampAlone(benchmark::State& state) {
  const TransferTable checked = makeGammaRamp(kCheckedLevel, true);
  if (!(checked.back() < 1.0f) || !(checked.back() > 0.0f) || checked.front() != 0.0f) {
    return state.SkipWithError("the ramp of a dimmed level is not a dimmed ramp");
  }
  std::int64_t step = 0;
  for (auto _ : state) {
    TransferTable table = makeGammaRamp(sliderLevel(step++), true);
    benchmark::DoNotOptimize(table);
    benchmark::ClobberMemory();
  }
}

void BM_SliderStep(benchmark::State& state) {
  Machine m(false);
  m.controller->setBrightness(m.laptop.dell, kCheckedLevel, false);
  const TransferTable expected = makeGammaRamp(kCheckedLevel, true);
  const auto shown = m.sim.displays.transferTable(m.laptop.dell);
  if (!shown || !std::equal(expected.begin(), expected.end(), shown->red.begin(), shown->red.end())) {
    return state.SkipWithError("the step's table did not reach the display");
  }
  const auto saved = m.sim.settings.value(DisplayController::kSavedBrightnessKey);
  const auto* table = saved ? saved->as<json::Object>() : nullptr;
  if (!table || !table->count("4268_41266_ext") || *table->at("4268_41266_ext").as<double>() != kCheckedLevel) {
    return state.SkipWithError("the step's level did not reach the settings");
  }
  std::int64_t step = 0;
  for (auto _ : state) {
    m.controller->setBrightness(m.laptop.dell, sliderLevel(step++), false);
    benchmark::ClobberMemory();
  }
}

void BM_FiveSecondDragAt120Hz(benchmark::State& state) {
  constexpr int kHertz = 120;
  constexpr int kSeconds = 5;
  int storeWrites = 0;
  int fileWrites = 0;
  int flushesDuringDrag = 0;
  bool lastValueOnDisk = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = std::make_unique<Machine>(true);
    sim::SimSettingsStore& memory = machine->sim.settings;
    CoalescingFileStore& store = machine->fileStore;
    const int writesBefore = memory.writeCount();
    const int flushesBefore = memory.flushCount();
    state.ResumeTiming();

    double level = 0;
    for (int i = 0; i < kHertz * kSeconds; ++i) {
      level = 0.2 + 0.7 * i / (kHertz * kSeconds);
      machine->controller->setBrightness(machine->laptop.dell, level, false);
      machine->dispatch.advance(1.0 / kHertz);
    }
    state.PauseTiming();
    storeWrites = memory.writeCount() - writesBefore;
    flushesDuringDrag = memory.flushCount() - flushesBefore;
    store.flush();  // The quit step.
    fileWrites = store.fileWrites;
    const auto onDisk = store.fileValue(DisplayController::kSavedBrightnessKey);
    const auto* table = onDisk ? onDisk->as<json::Object>() : nullptr;
    lastValueOnDisk = table && table->count("4268_41266_ext") &&
                      *table->at("4268_41266_ext").as<double>() == level;
    machine.reset();
    state.ResumeTiming();
  }
  // The file follows the drag coalesced: at most once per persist interval, and at the quit.
  const int mostFileWrites = kSeconds * int(std::chrono::seconds(1) / CoalescingFileStore::kPersistInterval) + 1;
  if (!lastValueOnDisk) return state.SkipWithError("the drag's last level did not reach the file");
  if (fileWrites > mostFileWrites) return state.SkipWithError("the drag wrote the file more often than coalesced");
  state.counters["store_writes"] = storeWrites;
  state.counters["file_writes"] = fileWrites;
  state.counters["file_writes_per_s"] = static_cast<double>(fileWrites) / kSeconds;
  state.counters["flushes_during_drag"] = flushesDuringDrag;
  state.counters["last_value_on_disk"] = lastValueOnDisk ? 1 : 0;
}

}  // namespace
}  // namespace quorrel

int main(int argc, char** argv) {
  using namespace quorrel;
  bench::spread(benchmark::RegisterBenchmark("gamma_ramp_alone", BM_GammaRampAlone));
  bench::spread(benchmark::RegisterBenchmark("slider_step", BM_SliderStep));
  benchmark::RegisterBenchmark("five_second_drag_at_120hz", BM_FiveSecondDragAt120Hz)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  // The step: the ramp, its table write and the saved level, at most three ramps' cost.
  return bench::runInterleaved(argc, argv, [] {
    return std::vector<bench::Comparison>{{"slider_step", "gamma_ramp_alone", 3.0, {}}};
  });
}
