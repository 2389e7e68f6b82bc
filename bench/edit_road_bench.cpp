// The edit road on a two-hour edit (20,000 words, 2,000 clips) whose undo log
// is full, so every stored step folds the oldest row into the snapshot: one
// strike and its undo through dispatch, reply clip views included; and the
// same requests through the whole ipc road (JSON text in, envelope out) beside
// dispatch of the already decoded request.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/full_log_session.h"
#include "bench/two_hour_edit.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/edit_road.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/json/node.h"

namespace vc {
namespace {

// A word inside a kept clip of the two-hour edit, so that each strike applies.
constexpr std::string_view kStrike =
    R"({"id":7,"op":"applyCommand","command":{"kind":"DeleteWords","words":[2]},"origin":"text"})";
constexpr std::string_view kToggle =
    R"({"id":7,"op":"applyCommand","command":{"kind":"ToggleStrike","range":{"start":{"num":3,"den":5},"end":{"num":27,"den":25}}},"origin":"text"})";
constexpr std::string_view kUndo = R"({"id":8,"op":"undo"})";
constexpr std::string_view kUndoState = R"({"id":9,"op":"getUndoState"})";

// Two decoded requests dispatched in turn.
void dispatch_pair(benchmark::State& state, std::string_view first, std::string_view second) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  const IpcRequest one = decoded(first);
  const IpcRequest two = decoded(second);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatch(session.dispatcher, one, session.sink));
    benchmark::DoNotOptimize(dispatch(session.dispatcher, two, session.sink));
  }
}

// The strike's row replaces the undone one, so only a step after a new one folds.
void BM_EditRoadStrikeAndUndo(benchmark::State& state) {
  dispatch_pair(state, kStrike, kUndo);
}
BENCHMARK(BM_EditRoadStrikeAndUndo)->Unit(benchmark::kMillisecond);

// A strike toggled on and off: two new steps, each folding the oldest row.
void BM_EditRoadToggleStrikeFolding(benchmark::State& state) {
  dispatch_pair(state, kToggle, kToggle);
}
BENCHMARK(BM_EditRoadToggleStrikeFolding)->Unit(benchmark::kMillisecond);

void BM_IpcRoadStrikeAndUndo(benchmark::State& state) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(through_road(session.dispatcher, kStrike, session.sink));
    benchmark::DoNotOptimize(through_road(session.dispatcher, kUndo, session.sink));
  }
}
BENCHMARK(BM_IpcRoadStrikeAndUndo)->Unit(benchmark::kMillisecond);

void BM_DispatchGetUndoState(benchmark::State& state) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  const IpcRequest request = decoded(kUndoState);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatch(session.dispatcher, request, session.sink));
  }
}
BENCHMARK(BM_DispatchGetUndoState);

// The baseline with the envelope written, which the road cannot skip: what the
// road adds beyond it is the reading and decoding of the request text.
void BM_DispatchAndEnvelopeStrikeAndUndo(benchmark::State& state) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  const IpcRequest strike = decoded(kStrike);
  const IpcRequest undo = decoded(kUndo);
  for (auto _ : state) {
    for (const IpcRequest* request : {&strike, &undo}) {
      DispatchResult result = dispatch(session.dispatcher, *request, session.sink);
      benchmark::DoNotOptimize(write_ipc_reply(result.id, std::move(result.outcome)));
    }
  }
}
BENCHMARK(BM_DispatchAndEnvelopeStrikeAndUndo)->Unit(benchmark::kMillisecond);

void BM_IpcRoadGetUndoState(benchmark::State& state) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(through_road(session.dispatcher, kUndoState, session.sink));
  }
}
BENCHMARK(BM_IpcRoadGetUndoState);

// The road's stages apart, to say where its time goes: reading the text,
// decoding the value tree, and dispatch with the envelope written.
void BM_RoadParseGetUndoState(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_value(kUndoState));
}
BENCHMARK(BM_RoadParseGetUndoState);

void BM_RoadDecodeGetUndoState(benchmark::State& state) {
  const Value request = parse_value(kUndoState).value();
  for (auto _ : state) benchmark::DoNotOptimize(decode_ipc_request(request));
}
BENCHMARK(BM_RoadDecodeGetUndoState);

void BM_DispatchAndEnvelopeGetUndoState(benchmark::State& state) {
  FullLogSession session(two_hour_transcript(), two_hour_edit_state(false));
  const IpcRequest request = decoded(kUndoState);
  for (auto _ : state) {
    DispatchResult result = dispatch(session.dispatcher, request, session.sink);
    benchmark::DoNotOptimize(write_ipc_reply(result.id, std::move(result.outcome)));
  }
}
BENCHMARK(BM_DispatchAndEnvelopeGetUndoState);

}  // namespace
}  // namespace vc
