// Marker import: the commit of 1,000 markers on the two-hour edit (20,000
// words) whose undo log is full, which holds the dispatcher lock (goal: under
// 100 ms), and the parse of a 10,000-row marker export (goal: under 20 ms).
// The undo that puts the edit back between commits is not timed.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "bench/full_log_session.h"
#include "bench/two_hour_edit.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/marker_ops.h"
#include "core/transcribe/markers.h"

namespace vc {
namespace {

constexpr int64_t kMarkers = 1000;
constexpr int64_t kRows = 10000;

// One marker every 7.2 s over the two hours, each 3 s long.
PlacedMarkers spread_markers() {
  PlacedMarkers placed;
  for (int64_t i = 0; i < kMarkers; ++i) {
    placed.markers.push_back(
        {fmt::format("m{}", i), std::nullopt, Rational{i * 36, 5}, Rational{i * 36 + 15, 5}});
  }
  return placed;
}

void BM_CommitMarkerImport(benchmark::State& state) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  const PlacedMarkers placed = spread_markers();
  const IpcRequest undo = decoded(R"({"id":2,"op":"undo"})");
  // The fixture's labels and chapters hold ids from 0 while the project's
  // counter starts at 1: the first commit collides and consumes its ids, which
  // moves the counter past them.
  (void)commit_marker_import(session.dispatcher, placed, EditOrigin::Text, session.sink);
  for (auto _ : state) {
    auto imported = commit_marker_import(session.dispatcher, placed, EditOrigin::Text, session.sink);
    state.PauseTiming();
    if (!imported || imported->imported != kMarkers) {
      state.SkipWithError("not all imported");
      break;
    }
    (void)dispatch(session.dispatcher, undo, session.sink);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommitMarkerImport)->Unit(benchmark::kMillisecond);

void BM_ParseMarkerCsv(benchmark::State& state) {
  std::string text = "timestamp,role,username,description\n";
  for (int64_t i = 0; i < kRows; ++i) {
    text += fmt::format("{}:{:02}:{:02},editor,ann,\"marker, {}\"\n", i / 3600, i / 60 % 60, i % 60, i);
  }
  for (auto _ : state) {
    auto list = parse_marker_csv(text, std::nullopt);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ParseMarkerCsv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
