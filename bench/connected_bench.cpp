// Connected clips over a long programme: the pairwise checks, the free-lane pick,
// a connected command and a blade under them as the edit model runs them, and the
// views.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/connected_views.h"
#include "core/edit/internal/connected_lanes.h"
#include "core/edit/internal/timeline_apply.h"
#include "core/edit/internal/timeline_connected.h"
#include "core/edit/timeline_change.h"
#include "core/edit/transcript.h"

namespace vc {
namespace {

constexpr int64_t kClipsPerHost = 10;

// Host clips of 9 s with 1 s cut between them, each carrying ten connected clips
// of 3 s, 9/10 s apart, so that each overlaps a few neighbours; every tenth is a
// video, the others are texts. Lanes are raised until none overlap.
Shadow bench_shadow(int64_t connected_count) {
  Shadow shadow;
  const int64_t host_count = connected_count / kClipsPerHost;
  for (int64_t h = 0; h < host_count; ++h) {
    ClipRecord clip;
    clip.id = h + 1;
    clip.source_in = Rational{10 * h, 1};
    clip.source_out = Rational{10 * h + 9, 1};
    shadow.timeline.clips.push_back(clip);
  }
  for (int64_t i = 0; i < connected_count; ++i) {
    ConnectedClip c;
    c.id = i + 1;
    c.clip = i / kClipsPerHost + 1;
    c.at = rational_reduce(100 * (i / kClipsPerHost) + 9 * (i % kClipsPerHost), 10);
    c.duration = Rational{3, 1};
    c.lane = 1;
    c.frame = ConnectedFrame{5000, 5000, 2000};
    if (i % 10 == 0) {
      c.content = ConnectedVideo{1};
    } else {
      c.content = ConnectedText{"lower third", TextStyle{}};
    }
    shadow.timeline.connected.push_back(c);
  }
  auto placements = place_connected_clips(shadow.timeline);
  raise_connected_lanes(shadow.timeline.connected, lane_entries_marking_clip(*placements, 0));
  shadow.next_clip_id = host_count + 1;
  shadow.next_connected_id = connected_count + 1;
  return shadow;
}

void set_counters(benchmark::State& state) {
  state.counters["connected"] = static_cast<double>(state.range(0));
}

void BM_ValidateTimeline(benchmark::State& state) {
  const Shadow shadow = bench_shadow(state.range(0));
  if (!validate_timeline(shadow.timeline)) state.SkipWithError("the bench timeline is invalid");
  for (auto _ : state) benchmark::DoNotOptimize(validate_timeline(shadow.timeline));
  set_counters(state);
}
BENCHMARK(BM_ValidateTimeline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FindVideoCardOverlap(benchmark::State& state) {
  const Shadow shadow = bench_shadow(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(find_video_card_overlap(shadow.timeline));
  set_counters(state);
}
BENCHMARK(BM_FindVideoCardOverlap)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A candidate over the busiest part of a host in the middle of the programme.
void BM_PickFreeLane(benchmark::State& state) {
  const Shadow shadow = bench_shadow(state.range(0));
  const int64_t host = state.range(0) / kClipsPerHost / 2;
  ConnectedClip candidate = shadow.timeline.connected[static_cast<std::size_t>(host * 10 + 4)];
  candidate.id = shadow.next_connected_id;
  for (auto _ : state) benchmark::DoNotOptimize(pick_free_lane(shadow.timeline, candidate));
  set_counters(state);
}
BENCHMARK(BM_PickFreeLane)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One command as the edit model applies it: on a copy of the shadow, with the
// re-anchoring that follows every command.
void run_command(benchmark::State& state, const Command& command) {
  const Shadow shadow = bench_shadow(state.range(0));
  SourceTranscript source;
  source.duration = Rational{10 * (state.range(0) / kClipsPerHost), 1};
  const WordTimeIndex word_times(source.words);
  const std::optional<Transition> birth;
  for (auto _ : state) {
    Shadow working = shadow;
    ClipIdSource ids = ClipIdSource::recording();
    std::vector<TimelineRestoreStep> steps;
    std::optional<std::vector<ConnectedClip>> saved;
    TimelineChange change{source, word_times, &working, birth, ids, steps, saved};
    if (!apply_to_timeline(change, command)) state.SkipWithError("the command was refused");
    benchmark::DoNotOptimize(working.timeline.connected.data());
  }
  set_counters(state);
}

// Lengthened over its neighbours, so that it is raised.
void BM_LengthenConnectedClip(benchmark::State& state) {
  const ConnectedClipId id = state.range(0) / 2 + 2;
  run_command(state, Command{ConnectedCommand{SetConnectedClipDuration{id, Rational{6, 1}}}});
}
BENCHMARK(BM_LengthenConnectedClip)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A blade through a host in the middle: its first connected clips move to the new piece.
void BM_BladeUnderConnectedClips(benchmark::State& state) {
  const int64_t host = state.range(0) / kClipsPerHost / 2;
  run_command(state, Command{StructuralCommand{BladeAt{Rational{10 * host + 5, 1}}}});
}
BENCHMARK(BM_BladeUnderConnectedClips)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BuildConnectedClipViews(benchmark::State& state) {
  const Shadow shadow = bench_shadow(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(build_connected_clip_views(shadow.timeline));
  set_counters(state);
}
BENCHMARK(BM_BuildConnectedClipViews)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc
