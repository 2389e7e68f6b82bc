/*
 * Carries out the structural commands on the working shadow. apply_structural_command picks a
 * handler by type, and the handler reduces the command's times, makes its checks, edits the clips
 * and appends restore steps to the change. Steps are appended in the order of the edits, because
 * undo plays them back newest first. The order of the checks decides which error is reported when
 * a command breaks several rules.
 */
#include "core/edit/internal/timeline_commands.h"

#include <algorithm>
#include <limits>

#include "core/base/overloaded.h"
#include "core/edit/internal/clip_index.h"
#include "core/edit/internal/structural_steps.h"
#include "core/edit/internal/timeline_trim.h"
#include "core/edit/internal/word_range_spans.h"
#include "core/edit/kept_segments.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

using Result = std::expected<void, EditError>;

std::unexpected<EditError> refuse(EditErrorKind kind) {
  return std::unexpected(edit_error(kind));
}

// Does not order the ends: a reversed range stays reversed.
TimeRange reduced_range(const TimeRange& range) {
  return {reduced_command_time(range.start), reduced_command_time(range.end)};
}

// Looks at clips of one strike state only. A toggle asks for clips that are not struck to choose
// its direction; a restore asks for struck ones to see whether it has work.
bool some_clip_overlaps(const std::vector<ClipRecord>& clips, const TimeRange& range, bool struck) {
  return std::any_of(clips.begin(), clips.end(), [&](const ClipRecord& clip) {
    return clip.struck == struck && overlaps(clip_source_range(clip), range);
  });
}

// Whether some clip overlaps one of the spans: one walk for the single span of
// a timeline in source order, an index for the spans of a reordered one.
bool some_clip_overlaps_a_span(const std::vector<ClipRecord>& clips,
                               const std::vector<TimeRange>& spans) {
  if (spans.size() == 1) {
    return std::any_of(clips.begin(), clips.end(), [&](const ClipRecord& clip) {
      return overlaps(clip_source_range(clip), spans.front());
    });
  }
  // Takes struck and unstruck clips alike, as the walk above does, so both ways answer the same
  // question.
  const ClipSourceIndex index(clips, ClipFilter::All);
  return std::any_of(spans.begin(), spans.end(),
                     [&](const TimeRange& span) { return index.overlaps(span); });
}

// Struck material still counts as present and can be deleted. The refusal comes only when none of
// the spans meets a clip; one that does is enough to go on.
[[nodiscard]] Result delete_words(TimelineChange& change, const DeleteWords& command) {
  const auto& clips = change.clips();
  auto spans = word_spans_by_run(change.source, change.word_times, clips, command.words);
  if (!spans) return std::unexpected(spans.error());
  if (!some_clip_overlaps_a_span(clips, *spans)) {
    return refuse(EditErrorKind::RegionAlreadyRemoved);
  }
  // Every span is tested before the first cut, so an off-grid word refuses the command while the
  // clips are still untouched.
  for (const TimeRange& span : *spans) {
    if (auto on_grid = range_on_tick_grid(span); !on_grid) return on_grid;
  }
  // One step per span, each made against the clips as the earlier cuts left them.
  for (const TimeRange& span : *spans) {
    change.restore_steps.push_back(cut_range(change, span, TrimCut::Remove));
  }
  return {};
}

[[nodiscard]] Result toggle_strike(TimelineChange& change, const ToggleStrike& command) {
  const TimeRange range = reduced_range(command.range);
  if (range.end > change.source.duration) return refuse(EditErrorKind::RangeOutOfBounds);
  if (auto on_grid = range_on_tick_grid(range); !on_grid) return on_grid;
  // Any overlap with an unstruck clip makes the toggle strike, so a half-struck range becomes
  // wholly struck instead of being restored.
  if (some_clip_overlaps(change.clips(), range, false)) {
    change.restore_steps.push_back(cut_range(change, range, TrimCut::Disable));
  } else {
    // Also reached when the range covers only removed material. The clips then stay the same, yet
    // a step is still appended.
    change.restore_steps.push_back(unstrike_range(change, range));
  }
  return {};
}

[[nodiscard]] Result restore_strike(TimelineChange& change, const RestoreStrike& command) {
  const TimeRange range = reduced_range(command.range);
  if (range.end > change.source.duration) return refuse(EditErrorKind::RangeOutOfBounds);
  // Comes before the grid test, so an off-grid range with nothing struck reports NothingToRestore.
  if (!some_clip_overlaps(change.clips(), range, true)) {
    return refuse(EditErrorKind::NothingToRestore);
  }
  if (auto on_grid = range_on_tick_grid(range); !on_grid) return on_grid;
  change.restore_steps.push_back(unstrike_range(change, range));
  return {};
}

[[nodiscard]] Result blade_at(TimelineChange& change, const BladeAt& command) {
  const Rational at = reduced_command_time(command.at);
  // Both ends are excluded, since a cut at 0 or at the duration would leave an empty piece.
  if (at <= Rational{0, 1} || at >= change.source.duration) {
    return std::unexpected(edit_error(EditErrorKind::PointOutOfBounds, at));
  }
  if (!is_on_tick_grid(at)) return std::unexpected(edit_error(EditErrorKind::NotOnTickGrid, at));
  // Must be taken before the split, while the clips are still as undo has to find them. It is
  // appended only once the split succeeds, so a refused blade leaves no step.
  TimelineRestoreStep step = restore_step_for_range(change.clips(), {at, at});
  // Fails where a cut already stands and also where the time lies in removed material; both are
  // reported as CutExists.
  if (!split_clip_at(*change.shadow, at, true, change.clip_ids)) {
    return std::unexpected(edit_error(EditErrorKind::CutExists, at));
  }
  change.restore_steps.push_back(std::move(step));
  return {};
}

[[nodiscard]] Result heal(TimelineChange& change, const HealAt& command) {
  const Rational at = reduced_command_time(command.at);
  // Needs no bounds or grid check: a time without a cut to heal gives no step and is refused.
  auto step = heal_at(change.clips(), at);
  if (!step) return std::unexpected(edit_error(EditErrorKind::NoCutAt, at));
  change.restore_steps.push_back(*std::move(step));
  return {};
}

[[nodiscard]] Result delete_clips(TimelineChange& change, const DeleteClips& command) {
  if (command.clips.empty()) return refuse(EditErrorKind::EmptyClipList);
  // Ids are turned into source ranges before any edit, and an id named twice gives its range once.
  auto ranges = clip_ranges_to_delete(change.clips(), command.clips);
  if (!ranges) return std::unexpected(ranges.error());
  // Must precede the first edit: the birth transitions below are for cuts that did not exist
  // before the command, and this is what the new cuts are compared with.
  const EditPointSnapshot snapshot = snapshot_edit_points(change.clips());
  for (const TimeRange& range : *ranges) {
    change.restore_steps.push_back(restore_step_for_range(change.clips(), range));
    if (command.cut == TrimCut::Remove) {
      remove_range(*change.shadow, range, change.clip_ids);
    } else {
      strike_range(*change.shadow, range, change.clip_ids);
    }
  }
  // Runs once after the last range, so it sees the cuts as the whole command leaves them and not
  // those of a half-finished deletion.
  apply_birth_transitions(change.clips(), snapshot, change.birth_transition);
  return {};
}

// The command carries ids and no times, so there is nothing to reduce or test against the grid.
// Without a clip in before, the run goes to the end.
[[nodiscard]] Result move_clips(TimelineChange& change, const MoveClips& command) {
  auto step = move_clip_run(change.clips(), command.first, command.last, command.before,
                            change.birth_transition);
  if (!step) return std::unexpected(step.error());
  change.restore_steps.push_back(*std::move(step));
  return {};
}

}  // namespace

Rational reduced_command_time(const Rational& t) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Turns -10/-2 into 10/2 and so into 5, and 5/-1 into -5/1. The smallest int64_t has no positive
  // counterpart and negating it would overflow, so such values go on unchanged.
  if (t.den < 0 && t.den != kMin && t.num != kMin) return rational_reduce(-t.num, -t.den);
  return rational_reduce(t.num, t.den);
}

std::expected<void, EditError> apply_structural_command(TimelineChange& change,
                                                        const StructuralCommand& command) {
  // The generic branch takes every type not named above and passes on the whole variant, not the
  // member. A new structural type therefore compiles without a handler here and ends up in
  // apply_trim_command.
  return std::visit(Overloaded{
                        [&](const DeleteWords& c) { return delete_words(change, c); },
                        [&](const ToggleStrike& c) { return toggle_strike(change, c); },
                        [&](const RestoreStrike& c) { return restore_strike(change, c); },
                        [&](const BladeAt& c) { return blade_at(change, c); },
                        [&](const HealAt& c) { return heal(change, c); },
                        [&](const DeleteClips& c) { return delete_clips(change, c); },
                        [&](const MoveClips& c) { return move_clips(change, c); },
                        // Only ever an inverse: undo puts its material back from the restore steps.
                        [](const RestoreRegion&) -> Result { return {}; },
                        [&](const auto&) { return apply_trim_command(change, command); },
                    },
                    command);
}

}  // namespace vc
