// The bulk transcript edits, request to reply through the dispatcher, on the
// two-hour edit (20,000 words, 2,000 clips) whose undo log is full, with 2,000
// of what each looks for: every tenth word "um" (fillers, and the matches of
// correct-all) and a pause after the sixth word of every ten. Each holds the
// dispatcher lock, whose breadcrumb threshold is 100 ms. The undo that puts
// the edit back between runs is not timed; "applied" counts the commands of
// the one step (what lies in struck or removed material is not struck again).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "bench/full_log_session.h"
#include "bench/two_hour_edit.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/reply.h"

namespace vc {
namespace {

SourceTranscript two_hour_transcript_with_2000_finds() {
  SourceTranscript source = two_hour_transcript();
  std::mt19937 random(11);
  for (std::size_t k = 0; k < source.words.size(); ++k) {
    SourceWord& word = source.words[k];
    word.text = k % 10 == 0 ? "um" : "w" + std::to_string(random() % 400);
    if (k % 10 == 5) {
      source.non_speech.push_back({word.end, source.words[k + 1].start, NonSpeechKind::NoSpeech});
    }
  }
  return source;
}

void applied_and_undone(benchmark::State& state, std::string_view request) {
  FullLogSession session(two_hour_transcript_with_2000_finds(), two_hour_edit_state(false));
  const IpcRequest bulk = decoded(request);
  const IpcRequest undo = decoded(R"({"id":2,"op":"undo"})");
  std::size_t applied = 0;
  for (auto _ : state) {
    DispatchResult result = dispatch(session.dispatcher, bulk, session.sink);
    state.PauseTiming();
    if (!result.outcome) state.SkipWithError(result.outcome.error().message.c_str());
    const Command& step = session.dispatcher.session->edit_model->undo.back().command;
    applied = std::get<Compound>(step.value).commands.size();
    (void)dispatch(session.dispatcher, undo, session.sink);
    state.ResumeTiming();
  }
  state.counters["applied"] = static_cast<double>(applied);
}

void BM_DispatchStrikeFillers(benchmark::State& state) {
  applied_and_undone(state, R"({"id":1,"op":"strikeFillers","origin":"text"})");
}
BENCHMARK(BM_DispatchStrikeFillers)->Unit(benchmark::kMillisecond);

void BM_DispatchStrikeSilences(benchmark::State& state) {
  applied_and_undone(
      state,
      R"({"id":1,"op":"strikeSilences","min_duration_num":1,"min_duration_den":10,"origin":"text"})");
}
BENCHMARK(BM_DispatchStrikeSilences)->Unit(benchmark::kMillisecond);

void BM_DispatchCorrectAllMatches(benchmark::State& state) {
  applied_and_undone(
      state, R"({"id":1,"op":"correctAllMatches","query":"um","replacement":"Um","origin":"text"})");
}
BENCHMARK(BM_DispatchCorrectAllMatches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
