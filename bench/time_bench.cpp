/*
 * Times comparing and adding rationals, and the union and subtraction of interval sets of 10,000
 * spans. Inputs are built before each timed loop, from a fixed seed or a formula, so every run
 * works on the same numbers. Results go through DoNotOptimize, without which the compiler could
 * drop the work.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {
namespace {

std::vector<Rational> random_times(size_t count) {
  std::mt19937_64 rng(7);
  std::vector<Rational> times;
  for (size_t i = 0; i < count; ++i) {
    // Values stay below 100,000,000 / 48,000, about 2,083 s. Reducing them leaves mixed
    // denominators, so neighbours seldom share one.
    times.push_back(rational_reduce(static_cast<int64_t>(rng() % 100000000), 48000));
  }
  return times;
}

void BM_RationalCompare(benchmark::State& state) {
  const auto times = random_times(1024);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(times[i % 1024] < times[(i + 1) % 1024]);
    ++i;
  }
}
BENCHMARK(BM_RationalCompare);

void BM_RationalAdd(benchmark::State& state) {
  const auto times = random_times(1024);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rational_add(times[i % 1024], times[(i + 1) % 1024]));
    ++i;
  }
}
BENCHMARK(BM_RationalAdd);

// 10,000 disjoint spans at 48 kHz sample positions, shifted so two sets interleave.
IntervalSet spans_at(int64_t offset) {
  std::vector<TimeRange> spans;
  for (int64_t i = 0; i < 10000; ++i) {
    // Each span covers 2,400 of every 4,800 samples: 0.05 s, then a gap of 0.05 s.
    spans.push_back({rational_reduce(i * 4800 + offset, 48000),
                     rational_reduce(i * 4800 + offset + 2400, 48000)});
  }
  return normalize_spans(std::move(spans));
}

void BM_IntervalSetUnion(benchmark::State& state) {
  const IntervalSet a = spans_at(0);
  // Shifted by half a span, each span overlaps its partner: samples 0 to 2,400 and 1,200 to 3,600
  // join into 0 to 3,600, short of the next at 4,800.
  const IntervalSet b = spans_at(1200);
  for (auto _ : state) benchmark::DoNotOptimize(interval_set_union(a, b));
}
BENCHMARK(BM_IntervalSetUnion)->Unit(benchmark::kMicrosecond);

void BM_IntervalSetSubtract(benchmark::State& state) {
  const IntervalSet base = spans_at(0);
  for (auto _ : state) {
    // The subtraction changes the set in place, so each pass needs a new copy, or only the first
    // would have anything to cut. The copying is part of the measured time.
    IntervalSet set = base;
    // The cut takes all but the first 100 samples of span 5000 and the first 100 samples of span
    // 5001.
    subtract_interval(set, rational_reduce(4800 * 5000 + 100, 48000),
                      rational_reduce(4800 * 5001 + 100, 48000));
    benchmark::DoNotOptimize(set);
  }
}
BENCHMARK(BM_IntervalSetSubtract)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc
