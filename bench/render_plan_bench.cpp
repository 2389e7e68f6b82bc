#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/edit/kept_segments.h"
#include "core/edit/output_time.h"
#include "core/edit/render_plan.h"

namespace vc {
namespace {

constexpr int64_t kClipCount = 2000;
constexpr int64_t kWordCount = 20000;
constexpr int64_t kRate = 48000;  // times on 48 kHz sample positions

Rational at_sample(int64_t sample) {
  return rational_reduce(sample, kRate);
}

// 2,000 clips of 4 s with 1 s cut between them; every third clip continues the one
// before it through an edit, every seventh is struck, every fifth carries an audio
// crossfade and every eleventh a zoom. Shuffled when `reordered`.
Timeline bench_timeline(bool reordered) {
  Timeline timeline;
  int64_t previous_end = 0;
  for (int64_t i = 0; i < kClipCount; ++i) {
    ClipRecord clip;
    clip.id = i + 1;
    const bool continues = i % 3 == 1;
    const int64_t start = continues ? previous_end : i * 5 * kRate;
    previous_end = start + 4 * kRate + 123;
    clip.source_in = at_sample(start);
    clip.source_out = at_sample(previous_end);
    clip.through_edit = continues;
    clip.struck = i % 7 == 3;
    if (i % 5 == 0) {
      clip.tail_transition = Transition{std::nullopt, TransitionSpec{{}, at_sample(kRate / 4)}};
    }
    if (i % 11 == 0) clip.zoom = ClipZoom{8, {Rational{1, 2}, Rational{1, 3}}};
    timeline.clips.push_back(clip);
  }
  if (reordered) std::shuffle(timeline.clips.begin(), timeline.clips.end(), std::mt19937(5));
  return timeline;
}

int64_t samples_of(const Rational& t) {
  return t.num * kRate / t.den;
}

Rational source_end(const Timeline& timeline) {
  Rational end{0, 1};
  for (const ClipRecord& clip : timeline.clips) end = std::max(end, clip.source_out);
  return end;
}

// 20,000 words spread evenly over the source, each 4/5 of its slot long.
std::vector<SourceWord> bench_words(const Rational& duration) {
  std::vector<SourceWord> words;
  const int64_t step = samples_of(duration) / kWordCount;
  for (int64_t k = 0; k < kWordCount; ++k) {
    words.push_back({k + 1, k, "word", at_sample(k * step), at_sample(k * step + step * 4 / 5)});
  }
  return words;
}

// The view builders' pattern: one map per segment list, then a start and an end
// lookup per word.
void BM_MapEveryWord(benchmark::State& state) {
  const Timeline timeline = bench_timeline(state.range(0) != 0);
  const Rational duration = source_end(timeline);
  const std::vector<SourceWord> words = bench_words(duration);
  const auto kept = compute_kept_segments(duration, &timeline);
  for (auto _ : state) {
    auto map = output_time_map(kept->segments);
    for (const SourceWord& word : words) {
      benchmark::DoNotOptimize(source_to_output_time(*map, word.start));
      benchmark::DoNotOptimize(source_end_to_output_time(*map, word.end));
    }
  }
  state.SetItemsProcessed(state.iterations() * kWordCount);
  state.counters["segments"] = static_cast<double>(kept->segments.size());
}
BENCHMARK(BM_MapEveryWord)->ArgName("reordered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildRenderPlan(benchmark::State& state) {
  const Timeline timeline = bench_timeline(state.range(0) != 0);
  const Rational duration = source_end(timeline);
  for (auto _ : state) benchmark::DoNotOptimize(build_render_plan(duration, &timeline));
}
BENCHMARK(BM_BuildRenderPlan)->ArgName("reordered")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlanProgramSegments(benchmark::State& state) {
  const Timeline timeline = bench_timeline(false);
  const auto plan = build_render_plan(source_end(timeline), &timeline);
  const int64_t length = samples_of(plan->output_duration);
  const OutputRange middle{at_sample(length / 4), at_sample(length * 3 / 4)};
  for (auto _ : state) benchmark::DoNotOptimize(plan_program_segments(*plan, middle));
}
BENCHMARK(BM_PlanProgramSegments)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc
