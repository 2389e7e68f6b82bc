// Apply, undo, redo and joined nudges. Every change is computed on a copy of the
// timeline and on the edit state, and lands only when both succeed.
#include "core/edit/edit_model.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/base/overloaded.h"
#include "core/edit/internal/restore_step.h"
#include "core/edit/internal/timeline_apply.h"

namespace vc {

namespace {

Shadow& shadow_of(EditModel& model) {
  assert(model.edit_state.timeline.has_value());
  return *model.edit_state.timeline;
}

// RestoreRegion, RestoreChapter, RestoreClip and RestoreLabel: undo makes them,
// a user may not send them.
bool is_internal_inverse(const Command& command) {
  return std::visit(
      Overloaded{
          [](const StructuralCommand& c) { return std::holds_alternative<RestoreRegion>(c); },
          [](const AnnotationCommand& c) {
            return std::holds_alternative<RestoreChapter>(c) ||
                   std::holds_alternative<RestoreExportRange>(c) ||
                   std::holds_alternative<RestoreLabel>(c);
          },
          [](const auto&) { return false; },
      },
      command.value);
}

[[nodiscard]] std::expected<void, EditError> check_command_shape(const Command& command) {
  const auto* compound = std::get_if<Compound>(&command.value);
  if (compound == nullptr) {
    if (is_internal_inverse(command)) {
      return std::unexpected(edit_error(EditErrorKind::InternalCommand));
    }
    return {};
  }
  if (compound->commands.empty()) return std::unexpected(edit_error(EditErrorKind::EmptyCompound));
  for (const Command& member : compound->commands) {
    if (std::holds_alternative<Compound>(member.value)) {
      return std::unexpected(edit_error(EditErrorKind::NestedCompound));
    }
    if (is_internal_inverse(member)) {
      return std::unexpected(edit_error(EditErrorKind::InternalCommand));
    }
  }
  return {};
}

bool anchor_parts_valid(const Command& command) {
  const auto* framing = std::get_if<FramingCommand>(&command.value);
  if (framing == nullptr) return true;
  const auto& zoom = std::get<SetClipZoom>(*framing).zoom;
  return !zoom || (has_valid_signs(zoom->anchor.x) && has_valid_signs(zoom->anchor.y));
}

// The command reader takes any parts; a zero or negative denominator or a
// negative numerator is refused here, before any grid test or arithmetic sees
// it. A time gets the rational refusal; a zoom anchor is a fraction of the
// frame, and one with such parts is not inside it.
[[nodiscard]] std::expected<void, EditError> check_rational_parts(const Command& command) {
  for (const Rational& t : collect_command_times(command)) {
    if (!has_valid_signs(t)) {
      return std::unexpected(edit_error(rational_from_parts(t.num, t.den).error()));
    }
  }
  for (const Command& member : into_command_list(command)) {
    if (!anchor_parts_valid(member)) return std::unexpected(edit_error(EditErrorKind::InvalidZoom));
  }
  return {};
}

// Room for the clips a command adds (a blade, the edges of a cut), so that the
// working copy does not regrow while the command runs.
constexpr std::size_t kRoomForNewClips = 8;

// Grows the working copy by half again when it must grow at all: the clip
// count creeps up a clip or two per command, and a block regrown to the exact
// size each time would come fresh from the kernel and fault in on every copy.
void make_room(std::vector<ClipRecord>& clips, std::size_t needed) {
  if (clips.capacity() < needed) clips.reserve(needed + needed / 2);
}

// A timeline change worked out on the model's working copy of its Shadow.
struct PreparedChange {
  std::vector<TimelineRestoreStep> restore_steps;
  std::vector<ClipId> clip_ids;  // handed out (recording sources only)
  std::optional<std::vector<ConnectedClip>> saved_connected;
};

[[nodiscard]] std::expected<PreparedChange, EditError> prepare_timeline_change(
    EditModel& model, const Command& command, const Transition& birth, ClipIdSource clip_ids) {
  Shadow& working = model.working.shadow;
  const Shadow& current = shadow_of(model);
  make_room(working.timeline.clips, current.timeline.clips.size() + kRoomForNewClips);
  working = current;  // assigned into the room the working copy already has
  PreparedChange prepared;
  TimelineChange change{model.transcript,       model.word_times,        &working, birth, clip_ids,
                        prepared.restore_steps, prepared.saved_connected};
  if (auto applied = apply_to_timeline(change, command); !applied) {
    return std::unexpected(applied.error());
  }
  prepared.clip_ids = clip_ids.handed_out();
  return prepared;
}

// The worked-out copy becomes the model's Shadow; the old one, with its
// capacity, becomes the next working copy.
void commit_working_shadow(EditModel& model) {
  std::swap(shadow_of(model), model.working.shadow);
}

// A command that both the timeline and the edit state took: what undo needs of it.
struct CommittedChange {
  PreparedChange change;  // its working shadow already committed
  Command inverse;
};

// Works the timeline change out on a copy, applies the command to the edit state
// (which reads the timeline as it is before the command), and only then commits
// the copy, so a refusal at either step leaves the model as it was.
[[nodiscard]] std::expected<CommittedChange, EditError> commit_change(EditModel& model,
                                                                      const Command& command,
                                                                      const Transition& birth,
                                                                      ClipIdSource clip_ids) {
  auto change = prepare_timeline_change(model, command, birth, std::move(clip_ids));
  if (!change) return std::unexpected(change.error());
  auto inverse = apply_to_edit_state(model.edit_state, model.transcript, model.word_times, command);
  if (!inverse) return std::unexpected(inverse.error());
  commit_working_shadow(model);
  return CommittedChange{*std::move(change), *std::move(inverse)};
}

void count_edit(Telemetry& telemetry, const Command& command, EditOrigin origin) {
  if (!telemetry.enabled) return;
  if (!contains_structural_command(command)) {
    ++telemetry.corrections;
    return;
  }
  switch (origin) {
    case EditOrigin::Text:
      ++telemetry.text_cuts;
      break;
    case EditOrigin::Timeline:
      ++telemetry.timeline_cuts;
      break;
    case EditOrigin::Api:
      ++telemetry.api_cuts;
      break;
  }
}

template <class T>
void append(std::vector<T>& to, std::vector<T> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Folds a repeated nudge into the newest entry: its command goes last, its
// inverse first, so that undo takes the newest nudge back first.
void join_nudge(UndoEntry& newest, const Command& command, const Command& inverse,
                PreparedChange change) {
  std::vector<Command> commands = into_command_list(newest.command);
  commands.push_back(command);
  newest.command = Compound{std::move(commands)};
  std::vector<Command> inverses = into_command_list(inverse);
  append(inverses, into_command_list(newest.inverse));
  newest.inverse = Compound{std::move(inverses)};
  append(newest.restore_steps, std::move(change.restore_steps));
  append(newest.clip_ids, std::move(change.clip_ids));
  if (!newest.saved_connected) newest.saved_connected = std::move(change.saved_connected);
}

}  // namespace

std::expected<EditModel, OpenModelError> new_edit_model(SourceTranscript transcript,
                                                        EditState stored) {
  if (stored.timeline) {
    if (auto checked = check_stored_shadow(*stored.timeline, transcript.duration); !checked) {
      return std::unexpected(
          OpenModelError{OpenModelErrorKind::StoredTimelineRefused, checked.error()});
    }
  } else {
    auto initial = initial_timeline(transcript.duration);
    if (!initial) {
      return std::unexpected(
          OpenModelError{OpenModelErrorKind::SourceTooShort, timeline_error_text(initial.error())});
    }
    stored.timeline = *std::move(initial);
  }
  EditModel model;
  model.transcript = std::move(transcript);
  model.word_times = WordTimeIndex(model.transcript.words);
  model.edit_state = std::move(stored);
  return model;
}

Transition default_birth_transition(const Rational& crossfade_duration) {
  return Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, crossfade_duration}};
}

std::expected<void, EditError> validate_user_command(const Command& command) {
  if (auto shape = check_command_shape(command); !shape) return shape;
  return check_rational_parts(command);
}

std::expected<Command, EditError> apply_command(EditModel& model, const Command& command,
                                                EditOrigin origin,
                                                const std::optional<TimelineRecord>& record) {
  if (auto valid = validate_user_command(command); !valid) return std::unexpected(valid.error());
  const Transition birth = record && record->birth_transition
                               ? *record->birth_transition
                               : default_birth_transition(model.crossfade_duration);
  auto committed =
      commit_change(model, command, birth,
                    ClipIdSource::recording(record ? record->clip_ids : std::vector<ClipId>{}));
  if (!committed) return std::unexpected(committed.error());
  PreparedChange& change = committed->change;
  model.undo.push_back(UndoEntry{birth, std::move(change.restore_steps), std::move(change.clip_ids),
                                 std::move(change.saved_connected), command, committed->inverse,
                                 std::nullopt, origin});
  model.redo.clear();
  count_edit(model.telemetry, command, origin);
  return std::move(committed->inverse);
}

std::expected<bool, EditError> undo_command(EditModel& model) {
  if (model.undo.empty()) return false;
  UndoEntry& entry = model.undo.back();
  // The inverse is for the edit state only; the clips come back from the steps.
  if (auto undone = apply_to_edit_state(model.edit_state, model.transcript, model.word_times,
                                        entry.inverse, TimelineInverses::Skip);
      !undone) {
    return std::unexpected(undone.error());
  }
  Shadow& shadow = shadow_of(model);
  for (auto step = entry.restore_steps.rbegin(); step != entry.restore_steps.rend(); ++step) {
    apply_restore_step(*step, shadow.timeline.clips);
  }
  if (entry.saved_connected) shadow.timeline.connected = *entry.saved_connected;
  // The id counters stay where they are: ids are never reused.
  model.redo.push_back(std::move(entry));
  model.undo.pop_back();
  return true;
}

std::expected<bool, EditError> redo_command(EditModel& model) {
  if (model.redo.empty()) return false;
  UndoEntry& entry = model.redo.back();
  // Like apply: on a copy, committed only when the edit state also takes it, so
  // a failure leaves the model and the redo stack as they were.
  auto committed = commit_change(model, entry.command, entry.birth_transition,
                                 ClipIdSource::replaying(entry.clip_ids));
  if (!committed) return std::unexpected(committed.error());
  entry.restore_steps = std::move(committed->change.restore_steps);
  entry.saved_connected = std::move(committed->change.saved_connected);
  model.undo.push_back(std::move(entry));
  model.redo.pop_back();
  return true;
}

std::optional<NudgeKey> nudge_key(const Command& command) {
  const auto* structural = std::get_if<StructuralCommand>(&command.value);
  if (structural == nullptr) return std::nullopt;
  return std::visit(Overloaded{
                        [](const TrimClipIn& c) -> std::optional<NudgeKey> {
                          return NudgeKey{NudgeKind::TrimClipIn, c.clip};
                        },
                        [](const TrimClipOut& c) -> std::optional<NudgeKey> {
                          return NudgeKey{NudgeKind::TrimClipOut, c.clip};
                        },
                        [](const RollEdit& c) -> std::optional<NudgeKey> {
                          return NudgeKey{NudgeKind::RollEdit, c.clip};
                        },
                        [](const MoveClips& c) -> std::optional<NudgeKey> {
                          if (c.first != c.last) return std::nullopt;
                          return NudgeKey{NudgeKind::MoveClips, c.first};
                        },
                        [](const auto&) -> std::optional<NudgeKey> { return std::nullopt; },
                    },
                    *structural);
}

std::expected<NudgeResult, EditError> apply_nudge(EditModel& model, const Command& command,
                                                  EditOrigin origin, bool repeat) {
  const std::optional<NudgeKey> key = nudge_key(command);
  const bool join = key && repeat && model.redo.empty() && !model.undo.empty() &&
                    model.undo.back().nudge_key == key;
  if (!join) {
    auto inverse = apply_command(model, command, origin);
    if (!inverse) return std::unexpected(inverse.error());
    model.undo.back().nudge_key = key;
    return NudgeResult{*std::move(inverse), false};
  }
  if (auto valid = validate_user_command(command); !valid) return std::unexpected(valid.error());
  auto committed = commit_change(model, command, default_birth_transition(model.crossfade_duration),
                                 ClipIdSource::recording());
  if (!committed) return std::unexpected(committed.error());
  UndoEntry& newest = model.undo.back();
  join_nudge(newest, command, committed->inverse, std::move(committed->change));
  return NudgeResult{newest.inverse, true};
}

void set_transcript_speakers(EditModel& model, std::vector<Speaker> speakers,
                             std::map<WordId, SpeakerId> word_speakers) {
  model.transcript.speakers = std::move(speakers);
  model.transcript.word_speakers = std::move(word_speakers);
}

bool rename_model_speaker(EditModel& model, SpeakerId speaker_id, std::string label) {
  auto speaker = std::ranges::find(model.transcript.speakers, speaker_id, &Speaker::id);
  if (speaker == model.transcript.speakers.end()) return false;
  speaker->label = std::move(label);
  return true;
}

}  // namespace vc
