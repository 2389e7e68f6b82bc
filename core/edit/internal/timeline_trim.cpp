#include "core/edit/internal/timeline_trim.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "core/base/overloaded.h"
#include "core/edit/internal/structural_steps.h"
#include "core/edit/internal/timeline_commands.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

using Result = std::expected<void, EditError>;
using RestoreSteps = std::vector<TimelineRestoreStep>;

enum class Edge { Start, End };

std::unexpected<EditError> illegal_move() {
  return std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove));
}

std::optional<std::size_t> index_of(const std::vector<ClipRecord>& clips, ClipId id) {
  auto it = std::ranges::find(clips, id, &ClipRecord::id);
  if (it == clips.end()) return std::nullopt;
  return static_cast<std::size_t>(it - clips.begin());
}

ClipRecord& clip_by_id(std::vector<ClipRecord>& clips, ClipId id) {
  const auto i = index_of(clips, id);
  assert(i.has_value());
  return clips[*i];
}

// [lo, hi]; the callers order the two times.
TimeRange ordered_range(const Rational& lo, const Rational& hi) {
  assert(lo <= hi);
  return {lo, hi};
}

TimeRange range_between(const Rational& a, const Rational& b) {
  return ordered_range(std::min(a, b), std::max(a, b));
}

// The first clip marked as a through edit that starts at t.
std::optional<std::size_t> through_edit_at(const std::vector<ClipRecord>& clips,
                                           const Rational& t) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].through_edit && clips[i].source_in == t) return i;
  }
  return std::nullopt;
}

// ---- The clip a trim or roll names --------------------------------------------

struct EdgeTarget {
  std::size_t index;
  Rational to;  // reduced
};

// Checked in the order the refusals are reported: unknown, struck, off the grid.
[[nodiscard]] std::expected<EdgeTarget, EditError> edge_target(const std::vector<ClipRecord>& clips,
                                                               ClipId id, const Rational& to) {
  const auto i = index_of(clips, id);
  if (!i) return std::unexpected(edit_error(EditErrorKind::UnknownClip, id));
  if (clips[*i].struck) return std::unexpected(edit_error(EditErrorKind::ClipDisabled, id));
  const Rational reduced = reduced_command_time(to);
  if (!is_on_tick_grid(reduced))
    return std::unexpected(edit_error(EditErrorKind::NotOnTickGrid, to));
  return EdgeTarget{*i, reduced};
}

// ---- Cutting and extending ------------------------------------------------------

// No silence slivers here, unlike the word cuts: the user placed this edge.
TimelineRestoreStep trim_cut_range(TimelineChange& change, const TimeRange& range, TrimCut cut) {
  auto& clips = change.clips();
  TimelineRestoreStep step = restore_step_for_range(clips, range);
  const EditPointSnapshot snapshot = snapshot_edit_points(clips);
  if (cut == TrimCut::Remove) {
    remove_range(*change.shadow, range, change.clip_ids);
  } else {
    strike_range(*change.shadow, range, change.clip_ids);
  }
  apply_birth_transitions(clips, snapshot, change.birth_transition);
  return step;
}

// Grows one edge of the clip to `to`: the clips inside the swept range are absorbed
// and play again as part of it, and a clip reaching into the range is cut back.
TimelineRestoreStep extend_clip_edge(TimelineChange& change, ClipId id, Edge edge,
                                     const Rational& to) {
  auto& clips = change.clips();
  const ClipRecord& before = clip_by_id(clips, id);
  const TimeRange swept = edge == Edge::Start ? ordered_range(to, before.source_in)
                                              : ordered_range(before.source_out, to);
  TimelineRestoreStep step = restore_step_for_range(clips, swept);
  const EditPointSnapshot snapshot = snapshot_edit_points(clips);

  // An absorbed clip that started at `to` hands its through edit on to the new start.
  bool through = false;
  remove_absorbed_clips(clips, id, swept, to, through);
  auto reaching = std::ranges::find_if(clips, [&](const ClipRecord& c) {
    return c.id != id && c.source_in < to && to < c.source_out;
  });
  if (reaching != clips.end()) {
    if (edge == Edge::Start) {
      reaching->source_out = to;
    } else {
      reaching->source_in = to;
      reaching->through_edit = false;
    }
  }
  ClipRecord& grown = clip_by_id(clips, id);
  if (edge == Edge::Start) {
    grown.source_in = to;
    grown.through_edit = through;
  } else {
    grown.source_out = to;
  }
  canonicalise_clips(clips);
  apply_birth_transitions(clips, snapshot, change.birth_transition);
  return step;
}

// ---- Clip trims -----------------------------------------------------------------

// TrimClipIn moves the start, TrimClipOut the end. A target at the clip's other
// edge cuts the whole clip away.
[[nodiscard]] Result trim_clip(TimelineChange& change, ClipId id, const Rational& to_given,
                               TrimCut cut, Edge edge) {
  const auto& clips = change.clips();
  auto target = edge_target(clips, id, to_given);
  if (!target) return std::unexpected(target.error());
  const Rational& to = target->to;
  const ClipRecord& x = clips[target->index];
  const bool start = edge == Edge::Start;
  const Rational& moving = start ? x.source_in : x.source_out;
  const bool past_other_edge = start ? to > x.source_out : to < x.source_in;
  const bool past_limit = start
                              ? to < lower_trim_limit(clips, target->index)
                              : to > upper_trim_limit(clips, target->index, change.source.duration);
  if (past_other_edge || past_limit || to == moving) return illegal_move();
  const bool shortening = start ? moving < to : to < moving;
  change.restore_steps.push_back(shortening ? trim_cut_range(change, range_between(moving, to), cut)
                                            : extend_clip_edge(change, id, edge, to));
  return {};
}

[[nodiscard]] Result trim_clip_in(TimelineChange& change, const TrimClipIn& command) {
  return trim_clip(change, command.clip, command.to, command.cut, Edge::Start);
}

[[nodiscard]] Result trim_clip_out(TimelineChange& change, const TrimClipOut& command) {
  return trim_clip(change, command.clip, command.to, command.cut, Edge::End);
}

// ---- Rolls ----------------------------------------------------------------------

// B's start after the roll: it moves by as much as A's end, the same way.
[[nodiscard]] std::expected<Rational, EditError> incoming_start(const ClipRecord& a,
                                                                const ClipRecord& b,
                                                                const Rational& to) {
  if (to < a.source_out) {
    auto by = rational_saturating_sub(a.source_out, to);
    if (!by) return std::unexpected(edit_error(by.error()));
    if (b.source_in < *by) return illegal_move();
    auto start = rational_saturating_sub(b.source_in, *by);
    if (!start) return std::unexpected(edit_error(start.error()));
    return *start;
  }
  auto by = rational_saturating_sub(to, a.source_out);
  if (!by) return std::unexpected(edit_error(by.error()));
  auto start = rational_add(b.source_in, *by);
  if (!start) return std::unexpected(edit_error(start.error()));
  return *start;
}

// Whether a clip other than A and B overlaps either swept range; the struck clips
// between A and B in the list are theirs to sweep over.
bool roll_conflicts(const std::vector<ClipRecord>& clips, std::size_t a, std::size_t b,
                    const TimeRange& swept_a, const TimeRange& swept_b) {
  for (std::size_t k = 0; k < clips.size(); ++k) {
    if (k == a || k == b || (a < k && k < b && clips[k].struck)) continue;
    const TimeRange range = clip_source_range(clips[k]);
    if (overlaps(range, swept_a) || overlaps(range, swept_b)) return true;
  }
  return false;
}

[[nodiscard]] Result roll_edit(TimelineChange& change, const RollEdit& command) {
  auto& clips = change.clips();
  auto target = edge_target(clips, command.clip, command.to);
  if (!target) return std::unexpected(target.error());
  const Rational to = target->to;
  const std::size_t ia = target->index;
  std::size_t ib = ia + 1;
  while (ib < clips.size() && clips[ib].struck) ++ib;
  if (ib == clips.size())
    return std::unexpected(edit_error(EditErrorKind::NoRollPoint, command.clip));
  const ClipRecord a = clips[ia];
  const ClipRecord b = clips[ib];
  if (to <= a.source_in || to == a.source_out) return illegal_move();
  auto b_start = incoming_start(a, b, to);
  if (!b_start) return std::unexpected(b_start.error());
  if (!(*b_start < b.source_out)) return illegal_move();

  if (a.source_out == b.source_in) {
    // A through edit: only the shared point moves, and no new cut is made.
    change.restore_steps.push_back(restore_step_for_range(clips, range_between(a.source_out, to)));
    clips[ia].source_out = to;
    clips[ib].source_in = to;
    return {};
  }
  if (roll_conflicts(clips, ia, ib, range_between(a.source_out, to),
                     range_between(b.source_in, *b_start))) {
    return illegal_move();
  }
  // The shortening trim goes first, so that the extending one may take over the
  // material just cut away.
  const TrimClipIn trim_b{b.id, *b_start, command.cut};
  const TrimClipOut trim_a{a.id, to, command.cut};
  if (to > a.source_out) {
    if (auto trimmed = trim_clip_in(change, trim_b); !trimmed) return trimmed;
    return trim_clip_out(change, trim_a);
  }
  if (auto trimmed = trim_clip_out(change, trim_a); !trimmed) return trimmed;
  return trim_clip_in(change, trim_b);
}

// ---- Through-edit moves ---------------------------------------------------------

// Moves the through edit at x to y. Normally the two pieces meeting there just
// shift their shared point. When they differ in state (struck against kept), the
// boundary between the materials stays and only the mark moves: it is healed at x
// and cut anew at y.
RestoreSteps move_through_edit(Shadow& shadow, const Rational& x, const Rational& y,
                               ClipIdSource& ids) {
  auto& clips = shadow.timeline.clips;
  if (const auto c = through_edit_at(clips, x)) {
    TimelineRestoreStep step = restore_step_for_range(clips, range_between(x, y));
    // A move by 0 changes nothing; healing and cutting again would lose the mark.
    if (x == y || shift_through_edit(shadow.timeline, clips[*c].id, y)) return {std::move(step)};
  }
  RestoreSteps steps;
  if (auto healed = heal_at(clips, x)) steps.push_back(*std::move(healed));
  TimelineRestoreStep split = restore_step_for_range(clips, {y, y});
  if (split_clip_at(shadow, y, true, ids)) steps.push_back(std::move(split));
  return steps;
}

[[nodiscard]] Result move_boundary(TimelineChange& change, const Rational& point,
                                   const Rational& by, Direction direction) {
  const Rational x = reduced_command_time(point);
  const Rational distance = reduced_command_time(by);
  // Parts no rational may have (the edit model refuses them before) are off the grid.
  for (const Rational& t : {x, distance}) {
    if (!has_valid_signs(t)) return std::unexpected(edit_error(EditErrorKind::NotOnTickGrid, t));
  }
  auto y = boundary_move_target(x, distance, direction);
  if (!y) return std::unexpected(y.error());
  auto& clips = change.clips();
  const auto c = through_edit_at(clips, x);
  if (!c || *c == 0) return std::unexpected(edit_error(EditErrorKind::NoCutAt, x));
  if (!(clips[*c - 1].source_in < *y && *y < clips[*c].source_out)) return illegal_move();
  if (!is_on_tick_grid(*y)) return std::unexpected(edit_error(EditErrorKind::NotOnTickGrid, *y));
  for (TimelineRestoreStep& step : move_through_edit(*change.shadow, x, *y, change.clip_ids)) {
    change.restore_steps.push_back(std::move(step));
  }
  return {};
}

}  // namespace

Rational lower_trim_limit(const std::vector<ClipRecord>& clips, std::size_t index) {
  const ClipRecord& x = clips[index];
  std::size_t run = index;
  while (run > 0 && clips[run - 1].struck) --run;
  Rational own = x.source_in;
  for (std::size_t k = run; k < index; ++k) own = std::min(own, clips[k].source_in);
  Rational other{0, 1};
  for (std::size_t k = 0; k < clips.size(); ++k) {
    if (run <= k && k <= index) continue;
    if (clips[k].source_out <= x.source_in) other = std::max(other, clips[k].source_out);
  }
  return std::min(own, other);
}

Rational upper_trim_limit(const std::vector<ClipRecord>& clips, std::size_t index,
                          const Rational& source_duration) {
  const ClipRecord& x = clips[index];
  std::size_t run_end = index + 1;
  while (run_end < clips.size() && clips[run_end].struck) ++run_end;
  Rational own = x.source_out;
  for (std::size_t k = index + 1; k < run_end; ++k) own = std::max(own, clips[k].source_out);
  Rational other = source_duration;
  for (std::size_t k = 0; k < clips.size(); ++k) {
    if (index <= k && k < run_end) continue;
    if (clips[k].source_in >= x.source_out) other = std::min(other, clips[k].source_in);
  }
  return std::max(own, other);
}

std::expected<Rational, EditError> boundary_move_target(const Rational& point, const Rational& by,
                                                        Direction direction) {
  if (direction == Direction::Later) {
    auto sum = rational_add(point, by);
    if (!sum) return std::unexpected(edit_error(sum.error()));
    return *sum;
  }
  if (point < by) return illegal_move();
  auto difference = rational_saturating_sub(point, by);
  if (!difference) return std::unexpected(edit_error(difference.error()));
  return *difference;
}

std::expected<void, EditError> apply_trim_command(TimelineChange& change,
                                                  const StructuralCommand& command) {
  return std::visit(
      Overloaded{
          [&](const TrimClipIn& c) { return trim_clip_in(change, c); },
          [&](const TrimClipOut& c) { return trim_clip_out(change, c); },
          [&](const RollEdit& c) { return roll_edit(change, c); },
          [&](const TrimBoundary& c) { return move_boundary(change, c.boundary, c.by, c.dir); },
          [&](const NudgeCutPoint& c) { return move_boundary(change, c.cut, c.by, c.dir); },
          [](const auto&) -> Result {
            assert(false && "only trims, rolls and boundary moves come here");
            return {};
          },
      },
      command);
}

void remove_absorbed_clips(std::vector<ClipRecord>& clips, ClipId keep_id, const TimeRange& swept,
                           const Rational& point, bool& through_edit_out) {
  std::erase_if(clips, [&](const ClipRecord& clip) {
    const bool absorbed =
        clip.id != keep_id && clip.source_in >= swept.start && clip.source_out <= swept.end;
    if (absorbed && clip.source_in == point) through_edit_out = clip.through_edit;
    return absorbed;
  });
}

}  // namespace vc
