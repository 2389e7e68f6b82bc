// Reopening a project: 1,000 logged commands replayed over a stored edit of
// 2,000 clips, then the entries past the cursor undone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/edit/edit_model.h"
#include "core/edit/replay.h"

namespace vc {
namespace {

constexpr int64_t kClips = 2000;
constexpr std::size_t kLogged = 1000;

// A word of 1/2 s at every second; clip c keeps [2c, 2c + 1) with the second
// after it removed and a crossfade at each cut.
struct History {
  SourceTranscript transcript;
  EditState base;
  std::vector<ReplayEntry> entries;
};

SourceTranscript make_transcript() {
  SourceTranscript transcript;
  for (int64_t k = 0; k < 2 * kClips; ++k) {
    transcript.words.push_back({k + 1, k, "word", Rational{k, 1}, Rational{2 * k + 1, 2}});
  }
  transcript.duration = Rational{2 * kClips, 1};
  return transcript;
}

Shadow make_base_timeline() {
  Shadow shadow;
  for (int64_t c = 0; c < kClips; ++c) {
    ClipRecord clip;
    clip.id = c + 1;
    clip.source_in = Rational{2 * c, 1};
    clip.source_out = Rational{2 * c + 1, 1};
    if (c + 1 < kClips) clip.tail_transition = default_birth_transition(kDefaultCrossfadeDuration);
    shadow.timeline.clips.push_back(clip);
  }
  shadow.next_clip_id = kClips + 1;
  return shadow;
}

// The k-th command of a mixed session, spread over the clips: blades and their
// heals, strikes, transitions, corrections and labels.
Command session_command(int64_t k) {
  const int64_t c = (k * 7) % kClips;
  const Rational in{2 * c, 1};
  switch (k % 6) {
    case 0:
      return StructuralCommand{BladeAt{*rational_add(in, {1, 4})}};
    case 1:
      return StructuralCommand{
          ToggleStrike{{*rational_add(in, {1, 2}), *rational_add(in, {3, 4})}}};
    case 2:
      return TransitionCommand{
          SetTailTransition{c + 1, TransitionFacet::Audio, {TransitionKind::Crossfade, {1, 50}}}};
    case 3:
      return CorrectionCommand{CorrectWord{2 * c + 1, "fixed"}};
    case 4:
      return AnnotationCommand{AddLabel{k, 2 * c + 1, 2 * c + 1, "label", std::nullopt}};
    default:
      return StructuralCommand{
          HealAt{*rational_add(Rational{2 * ((k - 5) * 7 % kClips), 1}, {1, 4})}};
  }
}

// The log as a live session writes it: only applied commands, each with the
// ids and birth transition it was given.
History make_history() {
  History history{make_transcript(), {}, {}};
  history.base.timeline = make_base_timeline();
  EditModel live = *new_edit_model(history.transcript, history.base);
  for (int64_t k = 0; history.entries.size() < kLogged; ++k) {
    const Command command = session_command(k);
    if (!apply_command(live, command, EditOrigin::Text)) continue;
    const UndoEntry& entry = live.undo.back();
    history.entries.push_back(
        {command, EditOrigin::Text, TimelineRecord{entry.clip_ids, entry.birth_transition}});
  }
  return history;
}

void BM_ReplayEditHistory(benchmark::State& state) {
  const History history = make_history();
  const auto undo_count = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    History copy = history;
    state.ResumeTiming();
    auto model =
        replay_edit_history(std::move(copy.transcript), std::move(copy.base),
                            kDefaultCrossfadeDuration, std::move(copy.entries), undo_count);
    if (!model) state.SkipWithError("the replay was refused");
    benchmark::DoNotOptimize(model);
  }
  state.counters["clips"] = static_cast<double>(kClips);
  state.counters["commands"] = static_cast<double>(kLogged);
  state.counters["undone"] = static_cast<double>(undo_count);
}
BENCHMARK(BM_ReplayEditHistory)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
