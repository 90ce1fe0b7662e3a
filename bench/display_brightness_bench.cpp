// One slider step on a software-dimmed display (level, ramp, table write, saved-level write)
// beside building the 256-entry ramp alone, in the same run. The drag benchmark replays a
// 5-second slider drag at 120 Hz in virtual time and reports how often the settings reached the
// settings file of a store that persists as the settings store contract says (soon after a
// write, coalesced, and at quit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>
#include <memory>

#include "base/virtual_dispatch.h"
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

void BM_GammaRampAlone(benchmark::State& state) {
  std::int64_t step = 0;
  for (auto _ : state) {
    TransferTable table = makeGammaRamp(sliderLevel(step++), true);
    benchmark::DoNotOptimize(table);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GammaRampAlone)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SliderStep(benchmark::State& state) {
  Machine m(false);
  std::int64_t step = 0;
  for (auto _ : state) {
    m.controller->setBrightness(m.laptop.dell, sliderLevel(step++), false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SliderStep)->Repetitions(5)->ReportAggregatesOnly(true);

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
  state.counters["store_writes"] = storeWrites;
  state.counters["file_writes"] = fileWrites;
  state.counters["file_writes_per_s"] = static_cast<double>(fileWrites) / kSeconds;
  state.counters["flushes_during_drag"] = flushesDuringDrag;
  state.counters["last_value_on_disk"] = lastValueOnDisk ? 1 : 0;
}
BENCHMARK(BM_FiveSecondDragAt120Hz)->Iterations(3)->Unit(benchmark::kMillisecond);

// Prints the slider step's cost as a multiple of the ramp alone after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions only the medians count; without, the single run.
      const bool counts = run.run_type == Run::RT_Iteration ? !run.repetitions || run.repetitions == 1
                                                            : run.aggregate_name == "median";
      if (!counts) continue;
      const std::string& name = run.run_name.function_name;
      if (name == "BM_GammaRampAlone") ramp_ = run.GetAdjustedRealTime();
      if (name == "BM_SliderStep") step_ = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (ramp_ > 0 && step_ > 0) {
      std::printf("slider step / ramp alone: %.2fx (goal: at most 3x)\n", step_ / ramp_);
    }
  }

 private:
  double ramp_ = 0;
  double step_ = 0;
};

}  // namespace
}  // namespace quorrel

int main(int argc, char** argv) {
  // Interleave the repetitions so that the step and its anchor see the same machine load.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  quorrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
