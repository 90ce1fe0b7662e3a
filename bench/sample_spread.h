#pragma once

// The minimum, median and maximum of a benchmark's repetitions, as every benchmark prints them.

#include <algorithm>
#include <vector>

namespace quorrel::bench {

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

// The spread of measured samples; all zero when there are none.
inline Spread spreadOf(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples.front(), samples[samples.size() / 2], samples.back()};
}

}  // namespace quorrel::bench
