// Exhaustive check of the limiter's tanh: for every float t in [0, 9.1) (and its mirror), the
// result is within 1 ulp of the correctly rounded tanh (double tanh rounded to float) and
// monotonic; from 9.1 to infinity it is exactly 1. Prints how many results are not correctly
// rounded and how many differ from the C library's tanhf. Exits non-zero on a violation.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "audio/tap_render.h"

namespace {

struct Tally {
  std::uint64_t values = 0;
  std::uint64_t notCorrectlyRounded = 0;
  std::uint64_t beyondOneUlp = 0;
  std::uint64_t notMonotonic = 0;
  std::uint64_t notOdd = 0;
  std::uint64_t notSaturated = 0;
  std::uint64_t differFromTanhf = 0;
};

std::int64_t bitsOf(float x) { return std::bit_cast<std::int32_t>(x); }

void check(std::uint32_t from, std::uint32_t to, std::uint32_t saturationBits, Tally& tally) {
  float previous = from == 0 ? 0.0f : quorrel::kneeTanh(std::bit_cast<float>(from - 1));
  for (std::uint32_t bits = from; bits < to; ++bits) {
    const float t = std::bit_cast<float>(bits);
    const float tanh = quorrel::kneeTanh(t);
    ++tally.values;
    if (tanh < previous) ++tally.notMonotonic;
    if (quorrel::kneeTanh(-t) != -tanh) ++tally.notOdd;
    previous = tanh;
    if (bits >= saturationBits) {
      if (tanh != 1.0f) ++tally.notSaturated;
      continue;
    }
    const float rounded = static_cast<float>(std::tanh(static_cast<double>(t)));
    const std::int64_t distance = std::abs(bitsOf(tanh) - bitsOf(rounded));
    if (distance != 0) ++tally.notCorrectlyRounded;
    if (distance > 1) ++tally.beyondOneUlp;
    if (tanh != tanhf(t)) ++tally.differFromTanhf;
  }
}

}  // namespace

int main() {
  const std::uint32_t saturationBits = std::bit_cast<std::uint32_t>(quorrel::kTanhSaturation);
  const std::uint32_t endBits = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()) + 1;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  // Interleaved slices spread the costly part below saturation over all threads.
  constexpr std::uint32_t kSlice = 1u << 20;
  std::atomic<std::uint32_t> next{0};
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      for (std::uint32_t from; (from = next.fetch_add(kSlice)) < endBits;) {
        check(from, std::min<std::uint64_t>(static_cast<std::uint64_t>(from) + kSlice, endBits), saturationBits,
              tallies[i]);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  Tally total;
  for (const auto& t : tallies) {
    total.values += t.values;
    total.notCorrectlyRounded += t.notCorrectlyRounded;
    total.beyondOneUlp += t.beyondOneUlp;
    total.notMonotonic += t.notMonotonic;
    total.notOdd += t.notOdd;
    total.notSaturated += t.notSaturated;
    total.differFromTanhf += t.differFromTanhf;
  }
  std::printf("floats checked: %llu (0 to infinity, and mirrored)\n", static_cast<unsigned long long>(total.values));
  std::printf("below 9.1: not correctly rounded %llu, beyond 1 ulp %llu, differ from tanhf %llu\n",
              static_cast<unsigned long long>(total.notCorrectlyRounded),
              static_cast<unsigned long long>(total.beyondOneUlp),
              static_cast<unsigned long long>(total.differFromTanhf));
  std::printf("not monotonic %llu, not odd %llu, not exactly 1 from 9.1 on %llu\n",
              static_cast<unsigned long long>(total.notMonotonic), static_cast<unsigned long long>(total.notOdd),
              static_cast<unsigned long long>(total.notSaturated));
  const bool ok = total.beyondOneUlp == 0 && total.notMonotonic == 0 && total.notOdd == 0 && total.notSaturated == 0;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
