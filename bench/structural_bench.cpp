// DeleteWords of one word and its undo, as the edit model runs them: the shadow
// copied, the command applied to the copy, and the clips put back from the restore
// steps newest first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_model.h"
#include "core/edit/internal/restore_step.h"
#include "core/edit/internal/timeline_apply.h"
#include "core/edit/timeline_change.h"
#include "core/edit/transcript.h"

namespace vc {
namespace {

// Words of 3/10 s every 2/5 s; the clips hold equal runs of words, with the pause
// between runs removed and a crossfade at each cut.
struct Edit {
  SourceTranscript source;
  Shadow shadow;
};

Edit make_edit(int64_t word_count, int64_t clip_count) {
  Edit edit;
  for (int64_t i = 0; i < word_count; ++i) {
    edit.source.words.push_back(
        {i + 1, i, "word", rational_reduce(4 * i, 10), rational_reduce(4 * i + 3, 10)});
  }
  edit.source.duration = rational_reduce(4 * word_count, 10);
  const int64_t per_clip = word_count / clip_count;
  const Transition fade{std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 100}}};
  for (int64_t c = 0; c < clip_count; ++c) {
    ClipRecord clip;
    clip.id = c + 1;
    clip.source_in = edit.source.words[static_cast<std::size_t>(c * per_clip)].start;
    clip.source_out = edit.source.words[static_cast<std::size_t>((c + 1) * per_clip - 1)].end;
    if (c + 1 < clip_count) clip.tail_transition = fade;
    edit.shadow.timeline.clips.push_back(clip);
  }
  edit.shadow.next_clip_id = clip_count + 1;
  return edit;
}

void BM_DeleteWordAndUndo(benchmark::State& state) {
  const int64_t clip_count = state.range(0);
  const int64_t word_count = state.range(1);
  Edit edit = make_edit(word_count, clip_count);
  // A word inside the middle clip, away from its ends.
  const int64_t per_clip = word_count / clip_count;
  const Command command =
      StructuralCommand{DeleteWords{{(clip_count / 2) * per_clip + per_clip / 2 + 1}}};
  const std::optional<Transition> birth =
      Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 100}}};
  // The working copy keeps its capacity from one command to the next, as the
  // edit model's does.
  const WordTimeIndex word_times(edit.source.words);
  Shadow working;
  working.timeline.clips.reserve(edit.shadow.timeline.clips.size() + 8);
  for (auto _ : state) {
    working = edit.shadow;
    ClipIdSource ids = ClipIdSource::recording();
    std::vector<TimelineRestoreStep> steps;
    std::optional<std::vector<ConnectedClip>> saved;
    TimelineChange change{edit.source, word_times, &working, birth, ids, steps, saved};
    if (!apply_to_timeline(change, command)) state.SkipWithError("DeleteWords was refused");
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      apply_restore_step(*step, working.timeline.clips);
    }
    benchmark::DoNotOptimize(working.timeline.clips.data());
  }
  state.counters["clips"] = static_cast<double>(clip_count);
  state.counters["words"] = static_cast<double>(word_count);
}
BENCHMARK(BM_DeleteWordAndUndo)
    ->Args({200, 20000})
    ->Args({2000, 20000})
    ->Args({20000, 20000})
    ->Args({2000, 2000})
    ->Args({2000, 200000})
    ->Unit(benchmark::kMicrosecond);

// The same through the edit model: apply_command, then undo_command.
void BM_DeleteWordAndUndoInModel(benchmark::State& state) {
  const int64_t clip_count = state.range(0);
  const int64_t word_count = state.range(1);
  Edit edit = make_edit(word_count, clip_count);
  const int64_t per_clip = word_count / clip_count;
  const Command command =
      StructuralCommand{DeleteWords{{(clip_count / 2) * per_clip + per_clip / 2 + 1}}};
  EditState stored;
  stored.timeline = edit.shadow;
  EditModel model = *new_edit_model(edit.source, std::move(stored));
  for (auto _ : state) {
    if (!apply_command(model, command, EditOrigin::Text) || !undo_command(model)) {
      state.SkipWithError("DeleteWords or its undo was refused");
      break;
    }
    benchmark::DoNotOptimize(model.edit_state.timeline->timeline.clips.data());
  }
  state.counters["clips"] = static_cast<double>(clip_count);
  state.counters["words"] = static_cast<double>(word_count);
}
BENCHMARK(BM_DeleteWordAndUndoInModel)
    ->Args({200, 20000})
    ->Args({2000, 20000})
    ->Args({20000, 20000})
    ->Args({2000, 200000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc
