// The transcript tools on a two-hour edit. Search, correct-all and the filler
// strike run under the dispatcher lock, whose breadcrumb threshold is 100 ms;
// the disclosure check runs outside it and is measured for information.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/two_hour_edit.h"
#include "core/edit/fillers.h"
#include "core/edit/word_view.h"
#include "core/transcribe/disclosure.h"
#include "core/transcribe/retake.h"
#include "core/transcribe/search.h"

namespace vc {
namespace {

void BM_SearchTranscript(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(false);
  for (auto _ : state) benchmark::DoNotOptimize(search_transcript(source, edit, "you know"));
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_SearchTranscript)->Unit(benchmark::kMillisecond);

// "we" is every eighth word: 2,500 corrections.
void BM_CorrectAllMatches(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(correct_all_matches(source, edit, "we", "We", {}));
  }
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_CorrectAllMatches)->Unit(benchmark::kMillisecond);

// The views with the project's vocabulary, the spans and one strike per word,
// as strikeFillers builds them.
void BM_FillerStrikeCommands(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(false);
  const FillerVocabulary vocabulary = filler_words_for_language("en");
  for (auto _ : state) {
    auto views = compute_word_views(source, edit, vocabulary);
    benchmark::DoNotOptimize(
        filler_strike_commands(find_filler_spans(*views, vocabulary), source.words));
  }
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_FillerStrikeCommands)->Unit(benchmark::kMillisecond);

void BM_CheckDisclosure(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(false);
  for (auto _ : state) benchmark::DoNotOptimize(check_disclosure(source, edit, {}, 60));
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_CheckDisclosure)->Unit(benchmark::kMillisecond);

// The two-hour words with their texts drawn from a vocabulary of 400, so that
// only chance repeats pair up.
SourceTranscript varied_two_hour_transcript() {
  SourceTranscript source = two_hour_transcript();
  std::mt19937 random(11);
  for (SourceWord& word : source.words) word.text = "w" + std::to_string(random() % 400);
  return source;
}

// detectTakes runs under the dispatcher lock (100 ms breadcrumb threshold).
// The two-hour texts repeat every eight words, so every window pairs with its
// neighbours: the worst case of the grouping.
void BM_DetectTakes(benchmark::State& state) {
  const SourceTranscript source =
      state.range(0) != 0 ? varied_two_hour_transcript() : two_hour_transcript();
  const EditState edit = two_hour_edit_state(false);
  for (auto _ : state) benchmark::DoNotOptimize(detect_takes(source, edit, TakeDetectOptions{}));
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_DetectTakes)->ArgName("varied")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
