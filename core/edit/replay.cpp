#include "core/edit/replay.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "core/base/overloaded.h"
#include "core/edit/internal/timeline_apply.h"
#include "core/edit/timeline_change.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

// ---- Logged records -----------------------------------------------------------

bool is_time(const std::optional<TransitionSpec>& spec) {
  return !spec || has_valid_signs(spec->duration);
}

// What a live edit hands out: rising ids from the counter on, one of which can
// still be followed by a fresh one.
bool ids_fresh(const std::vector<ClipId>& ids, ClipId next_clip_id) {
  if (ids.empty()) return true;
  return ids.front() >= next_clip_id && ids.back() < std::numeric_limits<ClipId>::max() &&
         std::ranges::adjacent_find(ids, std::ranges::greater_equal{}) == ids.end();
}

// A logged record is outside input. Its ids are used only when they are fresh,
// so that no id already given can come back; otherwise the command takes fresh
// ones. A birth transition whose durations are no times gives way to the
// default.
std::optional<TimelineRecord> usable_record(std::optional<TimelineRecord> record,
                                            const Shadow& shadow) {
  if (!record) return record;
  if (!ids_fresh(record->clip_ids, shadow.next_clip_id)) record->clip_ids.clear();
  const auto& birth = record->birth_transition;
  if (birth && !(is_time(birth->video) && is_time(birth->audio))) record->birth_transition.reset();
  return record;
}

// ---- Flooring -----------------------------------------------------------------

// Flooring a time whose parts are no time would be arithmetic on it; it is left
// for the command check to refuse.
void floor_time(Rational& t) {
  if (has_valid_signs(t) && !is_on_tick_grid(t)) t = floor_to_tick_grid(t);
}

void floor_range(TimeRange& range) {
  floor_time(range.start);
  floor_time(range.end);
}

void floor_move(Rational& point, Rational& by, Direction dir) {
  if (!has_valid_signs(point) || !has_valid_signs(by)) return;
  const GridMove moved = floor_move_to_tick_grid(point, by, dir);
  point = moved.point;
  by = moved.by;
}

void floor_structural(StructuralCommand& command) {
  std::visit(Overloaded{
                 [](ToggleStrike& c) { floor_range(c.range); },
                 [](RestoreRegion& c) { floor_range(c.range); },
                 [](RestoreStrike& c) { floor_range(c.range); },
                 [](BladeAt& c) { floor_time(c.at); }, [](HealAt& c) { floor_time(c.at); },
                 [](TrimBoundary& c) { floor_move(c.boundary, c.by, c.dir); },
                 [](NudgeCutPoint& c) { floor_move(c.cut, c.by, c.dir); },
                 [](auto&) {},  // the trims' `to` and the commands by id stay
             },
             command);
}

void floor_in_place(Command& command) {
  std::visit(Overloaded{
                 [](StructuralCommand& c) { floor_structural(c); },
                 [](Compound& c) {
                   for (Command& member : c.commands) floor_in_place(member);
                 },
                 [](auto&) {},
             },
             command.value);
}

// ---- Ids ------------------------------------------------------------------------

template <class Item>
decltype(Item::id) next_id_after(const std::vector<Item>& items) {
  if (items.empty()) return 1;
  const int64_t largest = std::ranges::max(items, {}, &Item::id).id.value;
  return largest < std::numeric_limits<int64_t>::max() ? largest + 1 : largest;
}

}  // namespace

std::expected<EditModel, ReplayError> replay_edit_history(SourceTranscript transcript,
                                                          EditState base,
                                                          Rational crossfade_duration,
                                                          std::vector<ReplayEntry> entries,
                                                          uint64_t undo_count) {
  // The stored setting becomes every default birth transition below.
  auto crossfade = rational_from_parts(crossfade_duration.num, crossfade_duration.den);
  if (!crossfade) return std::unexpected(edit_error(crossfade.error()));
  auto opened = new_edit_model(std::move(transcript), std::move(base));
  if (!opened) return std::unexpected(opened.error());
  EditModel model = *std::move(opened);
  model.crossfade_duration = *crossfade;

  // Each entry applied makes one undo entry: room for all of them at once, so
  // that the stack neither moves its entries nor takes a new block as it grows.
  model.undo.reserve(entries.size());
  for (ReplayEntry& entry : entries) {
    // The log holds its own inverse; the one computed here is dropped.
    auto applied =
        apply_command(model, entry.command, entry.origin,
                      usable_record(std::move(entry.record), *model.edit_state.timeline));
    if (!applied) return std::unexpected(applied.error());
  }
  const uint64_t undos = std::min<uint64_t>(undo_count, model.undo.size());
  for (uint64_t i = 0; i < undos; ++i) {
    if (auto undone = undo_command(model); !undone) return std::unexpected(undone.error());
  }
  return model;
}

Command floor_command_times_to_grid(Command command) {
  floor_in_place(command);
  return command;
}

Shadow shadow_from_timeline(Timeline timeline) {
  Shadow shadow;
  shadow.next_clip_id = next_id_after(timeline.clips);
  shadow.next_connected_id = next_id_after(timeline.connected);
  shadow.timeline = std::move(timeline);
  return shadow;
}

std::expected<void, EditError> replay_command_on_shadow(Shadow& shadow,
                                                        const SourceTranscript& transcript,
                                                        const WordTimeIndex& word_times,
                                                        const Command& command,
                                                        const std::optional<TimelineRecord>& record,
                                                        const Transition& default_birth) {
  // The same gate as a live command: no time with bad parts reaches the timeline.
  if (auto valid = validate_user_command(command); !valid) return valid;
  const std::optional<TimelineRecord> usable = usable_record(record, shadow);
  const Transition birth =
      usable && usable->birth_transition ? *usable->birth_transition : default_birth;
  // On a copy, so that a refusal midway through a Compound leaves nothing half done.
  Shadow working = shadow;
  ClipIdSource ids = ClipIdSource::replaying(usable ? usable->clip_ids : std::vector<ClipId>{});
  std::vector<TimelineRestoreStep> restore_steps;
  std::optional<std::vector<ConnectedClip>> saved_connected;
  TimelineChange change{transcript, word_times,    &working,       birth,
                        ids,        restore_steps, saved_connected};
  if (auto applied = apply_to_timeline(change, command); !applied) return applied;
  shadow = std::move(working);
  return {};
}

std::size_t backfill_edit_point_transitions(Timeline& timeline, const Transition& transition) {
  std::size_t set = 0;
  ClipRecord* outgoing = nullptr;
  for (ClipRecord& incoming : timeline.clips) {
    if (incoming.struck) continue;
    if (outgoing != nullptr && outgoing->source_out != incoming.source_in &&
        !outgoing->tail_transition) {
      outgoing->tail_transition = transition;
      ++set;
    }
    outgoing = &incoming;
  }
  return set;
}

}  // namespace vc
