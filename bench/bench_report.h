#pragma once

// Shared by the benchmark programs: every benchmark runs in repetitions that Google Benchmark
// interleaves with those of its reference, and the summary prints each figure's minimum, median
// and maximum over the repetitions beside its reference and the ratio of the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sample_spread.h"

namespace quorrel::bench {

constexpr int kRepetitions = 9;

// Repetitions with min and max beside the median; only the aggregates are reported.
inline benchmark::internal::Benchmark* spread(benchmark::internal::Benchmark* b, int repetitions = kRepetitions) {
  return b->Repetitions(repetitions)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// One line of the summary: a figure, the reference it is compared with (empty for none), the
// goal for the ratio of the medians (0 for none), and a note computed from the figure.
struct Comparison {
  std::string figure;
  std::string reference;
  double goalRatio = 0;
  // Printed after the figures, for example the share of a buffer period.
  std::function<std::string(const Spread&)> note;
};

// Collects the min, median and max of every benchmark (nanoseconds per iteration).
class SpreadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_.push_back(run.run_name.function_name + ": " + run.error_message);
        continue;
      }
      if (run.run_type != Run::RT_Aggregate) continue;
      Spread& s = spreads_[run.run_name.function_name];
      const double ns = run.GetAdjustedRealTime() * unitToNanoseconds(run.time_unit);
      if (run.aggregate_name == "min") s.min = ns;
      if (run.aggregate_name == "median") s.median = ns;
      if (run.aggregate_name == "max") s.max = ns;
    }
  }

  const Spread* find(const std::string& name) const {
    auto it = spreads_.find(name);
    return it == spreads_.end() ? nullptr : &it->second;
  }

  // Prints the summary; false when a figure failed its check or missed its goal.
  bool summarize(const std::vector<Comparison>& comparisons) const {
    bool ok = failed_.empty();
    for (const std::string& name : failed_) std::printf("FAILED: %s\n", name.c_str());
    std::printf("\n%-44s %11s %11s %11s  %-28s %8s %6s\n", "figure (ns)", "min", "median", "max", "reference",
                "ratio", "goal");
    for (const Comparison& c : comparisons) {
      const Spread* figure = find(c.figure);
      const Spread* reference = c.reference.empty() ? nullptr : find(c.reference);
      if (!figure || (!c.reference.empty() && !reference)) {
        std::printf("%-44s missing\n", c.figure.c_str());
        ok = false;
        continue;
      }
      std::printf("%-44s %11.1f %11.1f %11.1f", c.figure.c_str(), figure->min, figure->median, figure->max);
      if (reference) {
        const double ratio = figure->median / reference->median;
        const bool met = c.goalRatio <= 0 || ratio <= c.goalRatio;
        ok = ok && met;
        std::printf("  %-28s %7.2fx", c.reference.c_str(), ratio);
        if (c.goalRatio > 0) std::printf(" %5.1fx%s", c.goalRatio, met ? "" : " MISSED");
      }
      if (c.note) std::printf("  %s", c.note(*figure).c_str());
      std::printf("\n");
    }
    return ok;
  }

 private:
  static double unitToNanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1;
  }

  std::map<std::string, Spread> spreads_;
  std::vector<std::string> failed_;
};

// Reports samples timed by the benchmark itself (nanoseconds, one per repetition) as counters
// and as one printed line.
inline void reportSamples(benchmark::State& state, const std::string& name, const std::vector<double>& samples) {
  const Spread s = spreadOf(samples);
  state.counters[name + "_min_ns"] = s.min;
  state.counters[name + "_median_ns"] = s.median;
  state.counters[name + "_max_ns"] = s.max;
  std::printf("%-30s min %9.0f  median %9.0f  max %9.0f ns\n", name.c_str(), s.min, s.median, s.max);
}

// Runs the registered benchmarks with their repetitions interleaved and prints the summary.
// The exit status is 0 when every check passed and every goal was met.
inline int runInterleaved(int argc, char** argv, const std::function<std::vector<Comparison>()>& comparisons) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  SpreadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool ok = reporter.summarize(comparisons());
  benchmark::Shutdown();
  return ok ? 0 : 1;
}

}  // namespace quorrel::bench
