// Rebuilding an edit from its stored history: a base snapshot and the undo log
// replayed into a new model, logged times brought onto the tick grid, the
// oldest log entries folded into the snapshot, and the one-time transition
// backfill of existing edit points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/edit_model.h"
#include "core/edit/edit_state.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"

namespace vc {

// One command as read back from the undo log, its times already floored onto
// the grid. Without a record the command's clips get fresh ids.
struct ReplayEntry {
  Command command;
  EditOrigin origin = EditOrigin::Text;
  std::optional<TimelineRecord> record;
  bool operator==(const ReplayEntry&) const = default;
};

// The base snapshot refused by new_edit_model, or the first logged command or
// undo that was refused.
using ReplayError = std::variant<OpenModelError, EditError>;

// A model over the base with every entry applied in log order (each with its
// logged clip ids and birth transition), then min(undo_count, undo steps held)
// undos, so that the entries past the stored cursor lie on the redo stack.
// undo_count is the number of logged entries past that cursor.
[[nodiscard]] std::expected<EditModel, ReplayError> replay_edit_history(
    SourceTranscript transcript, EditState base, Rational crossfade_duration,
    std::vector<ReplayEntry> entries, uint64_t undo_count);

// The times of the structural commands that name points in the source (strike
// and restore ranges, blade and heal points, boundary moves and nudges) floored
// onto the grid, also inside a Compound; every other time stays. A time on the
// grid, or one whose parts are no time, is left exactly as it is.
Command floor_command_times_to_grid(Command command);

// The timeline with counters one past the largest clip and connected-clip ids
// in use, 1 when there is none.
Shadow shadow_from_timeline(Timeline timeline);

// Applies one logged command to a stored shadow, for folding the oldest log
// entries into the snapshot: the record's clip ids first, its birth transition
// when it has one, else default_birth. A refused command leaves the shadow as
// it was; the refusal is returned for the caller to log or drop.
[[nodiscard]] std::expected<void, EditError> replay_command_on_shadow(
    Shadow& shadow, const SourceTranscript& transcript, const WordTimeIndex& word_times,
    const Command& command, const std::optional<TimelineRecord>& record,
    const Transition& default_birth);

// Gives the transition to every clip that ends a real cut between two clips
// that are not struck and has no tail transition yet; through edits and
// continuous neighbours are left alone. Returns how many clips were set.
std::size_t backfill_edit_point_transitions(Timeline& timeline, const Transition& transition);

}  // namespace vc
