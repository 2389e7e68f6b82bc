// The views the front-end refreshes after every edit, and the disclosure
// check, request text to written envelope on the two-hour edit (20,000 words,
// 2,000 clips) whose undo log is full. Each holds the dispatcher lock for its
// whole run (the disclosure scan too, as dispatch runs both of its steps).
#include <benchmark/benchmark.h>

#include <string_view>

#include "bench/full_log_session.h"
#include "bench/two_hour_edit.h"

namespace vc {
namespace {

void through_road_on_two_hour_edit(benchmark::State& state, std::string_view request) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(through_road(session.dispatcher, request, session.sink));
  }
}

void BM_IpcRoadGetWordViews(benchmark::State& state) {
  through_road_on_two_hour_edit(state, R"({"id":1,"op":"getWordViews"})");
}
BENCHMARK(BM_IpcRoadGetWordViews)->Unit(benchmark::kMillisecond);

void BM_IpcRoadGetTimeline(benchmark::State& state) {
  through_road_on_two_hour_edit(state, R"({"id":1,"op":"getTimeline"})");
}
BENCHMARK(BM_IpcRoadGetTimeline)->Unit(benchmark::kMillisecond);

void BM_IpcRoadCheckDisclosure(benchmark::State& state) {
  through_road_on_two_hour_edit(state, R"({"id":1,"op":"checkDisclosure"})");
}
BENCHMARK(BM_IpcRoadCheckDisclosure)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
