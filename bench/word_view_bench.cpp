#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/edit/annotation_view.h"
#include "core/edit/word_view.h"

namespace vc {
namespace {

constexpr int64_t kClips = 2000;
constexpr int64_t kWords = 20000;
constexpr int64_t kTicksPerClip = 6 * 44100;  // a clip of 5 s every 6 s at 44.1 kHz

Rational at(int64_t sample) {
  return rational_reduce(sample, 44100);
}

// 2,000 clips of 5 s with 1 s removed after each; every fourth clip is struck.
// Shuffled when `reordered`, so segments play out of source order.
EditState bench_state(bool reordered) {
  Timeline timeline;
  for (int64_t i = 0; i < kClips; ++i) {
    ClipRecord clip;
    clip.id = i + 1;
    clip.source_in = at(i * kTicksPerClip);
    clip.source_out = at(i * kTicksPerClip + 5 * 44100);
    clip.struck = i % 4 == 2;
    timeline.clips.push_back(clip);
  }
  if (reordered) std::shuffle(timeline.clips.begin(), timeline.clips.end(), std::mt19937(3));
  EditState state;
  state.timeline = Shadow{std::move(timeline), kClips + 1, 1};
  for (int64_t k = 0; k < kWords; k += 50) state.corrections[k + 1] = "Straße,";
  for (int64_t k = 0; k < 200; ++k) {
    state.labels[k] = Label{k * 100 + 1, k * 100 + 7, "label", std::nullopt};
    state.chapters[k] = Chapter{k * 100 + 3, "chapter"};
  }
  return state;
}

// 20,000 words of 0.48 s every 0.6 s, so some straddle the cuts; the texts mix
// fillers, a two-word phrase and non-ASCII words.
SourceTranscript bench_transcript() {
  const std::array<std::string, 8> texts = {"Um,",  "we",   "you", "know",
                                            "ΟΔΟΣ", "like", "it.", "uh"};
  SourceTranscript source;
  source.duration = at(kClips * kTicksPerClip);
  const int64_t step = kClips * kTicksPerClip / kWords;
  for (int64_t k = 0; k < kWords; ++k) {
    source.words.push_back({k + 1, k, texts[static_cast<std::size_t>(k % 8)], at(k * step),
                            at(k * step + step * 4 / 5)});
    source.word_speakers[k + 1] = k / 1000;
  }
  return source;
}

void BM_WordViews(benchmark::State& state) {
  const SourceTranscript source = bench_transcript();
  const EditState edit = bench_state(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(word_views_with_default_fillers(source, edit));
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_WordViews)->ArgName("reordered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WordTimeline(benchmark::State& state) {
  const SourceTranscript source = bench_transcript();
  const EditState edit = bench_state(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(word_timeline(source, edit_timeline(edit)));
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_WordTimeline)->ArgName("reordered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 200 labels and 200 chapters over the same edit.
void BM_AnnotationViews(benchmark::State& state) {
  const SourceTranscript source = bench_transcript();
  const EditState edit = bench_state(false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_label_views(source, edit));
    benchmark::DoNotOptimize(build_chapter_views(source, edit));
  }
}
BENCHMARK(BM_AnnotationViews)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
