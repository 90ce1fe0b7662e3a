// The gamma state record's one-pass reader beside the reading it replaced (the general JSON
// reader's tree, then the record's checks), on the same bytes: a record of two outputs as the
// program writes it (1024 and 256 entries per channel) and a small one of four entries. Both
// readings are checked against the ramps the record was made from before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_report.h"
#include "platform/linux/display/gamma_state_reader.h"
#include "platform/support/gamma_state_tree_reader.h"

namespace quorrel {
namespace {

using linux_backend::GammaRamp;
using linux_backend::GammaStateEntry;
using Reading = std::optional<std::map<std::string, GammaStateEntry>>;

GammaRamp rampOf(std::size_t size) {
  GammaRamp ramp;
  for (std::size_t i = 0; i < size; ++i) {
    const auto entry = std::uint16_t(65535 * i / (size - 1));
    ramp.red.push_back(entry);
    ramp.green.push_back(entry);
    ramp.blue.push_back(std::uint16_t(entry * 3 / 4));
  }
  return ramp;
}

std::string channelText(const std::vector<std::uint16_t>& channel) {
  std::string text;
  char digits[5];
  for (std::uint16_t entry : channel) {
    std::snprintf(digits, sizeof digits, "%04x", entry);
    text += digits;
  }
  return text;
}

struct Record {
  std::string text;
  std::map<std::string, GammaStateEntry> expected;
};

// The record in the form the program writes it.
Record recordOf(const std::vector<std::pair<std::string, std::size_t>>& outputs) {
  Record record;
  record.text = "{\"outputs\":{";
  for (const auto& [name, size] : outputs) {
    const GammaStateEntry entry{rampOf(size), 0x0123456789abcdef, 0xfedcba9876543210};
    if (!record.expected.empty()) record.text += ",";
    record.text += "\"" + name + "\":{\"original\":{\"red\":\"" + channelText(entry.original.red) + "\",\"green\":\"" +
                   channelText(entry.original.green) + "\",\"blue\":\"" + channelText(entry.original.blue) +
                   "\"},\"written\":\"0123456789abcdef\",\"before\":\"fedcba9876543210\"}";
    record.expected[name] = entry;
  }
  record.text += "}}\n";
  return record;
}

const Record& twoOutputs() {
  static const Record record = recordOf({{"DP-1", 1024}, {"HDMI-1", 256}});
  return record;
}

const Record& smallRecord() {
  static const Record record = recordOf({{"DP-1", 4}});
  return record;
}

template <Reading (*read)(std::string_view)>
void BM_Read(benchmark::State& state, const Record& record) {
  if (!test_support::sameReading(read(record.text), record.expected)) {
    return state.SkipWithError("the record was not read as written");
  }
  for (auto _ : state) {
    Reading reading = read(record.text);
    benchmark::DoNotOptimize(reading);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * record.text.size()));
}

}  // namespace
}  // namespace quorrel

int main(int argc, char** argv) {
  using namespace quorrel;
  constexpr auto onePass = &linux_backend::parseGammaStateRecord;
  constexpr auto tree = &test_support::parseGammaStateRecordThroughTree;
  bench::spread(benchmark::RegisterBenchmark("one_pass_two_outputs", BM_Read<onePass>, twoOutputs()));
  bench::spread(benchmark::RegisterBenchmark("tree_two_outputs", BM_Read<tree>, twoOutputs()));
  bench::spread(benchmark::RegisterBenchmark("one_pass_small", BM_Read<onePass>, smallRecord()));
  bench::spread(benchmark::RegisterBenchmark("tree_small", BM_Read<tree>, smallRecord()));
  return bench::runInterleaved(argc, argv, [] {
    return std::vector<bench::Comparison>{{"one_pass_two_outputs", "tree_two_outputs", 0.5, {}},
                                          {"one_pass_small", "tree_small", 0.5, {}}};
  });
}
