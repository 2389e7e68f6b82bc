// The open edit of a project: the transcript, the edit state with its timeline,
// the undo and redo stacks and the telemetry counts. It changes only through the
// operations below; a refused command leaves it exactly as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/edit_origin.h"
#include "core/edit/edit_state.h"
#include "core/edit/timeline.h"
#include "core/edit/timeline_change.h"
#include "core/edit/transcript.h"
#include "core/edit/word_times.h"

namespace vc {

// The timeline part of an undo-log entry: the ids the command gave to the clips
// it created, in order, and the transition its new edit points were born with.
struct TimelineRecord {
  std::vector<ClipId> clip_ids;
  std::optional<Transition> birth_transition;
  bool operator==(const TimelineRecord&) const = default;
};

// The commands whose repeats join into one undo entry, named as their variants.
enum class NudgeKind { TrimClipIn, TrimClipOut, RollEdit, MoveClips };

struct NudgeKey {
  NudgeKind kind = NudgeKind::TrimClipIn;
  ClipId clip = 0;
  bool operator==(const NudgeKey&) const = default;
};

// One undoable step.
struct UndoEntry {
  Transition birth_transition;
  std::vector<TimelineRestoreStep> restore_steps;             // in the order taken
  std::vector<ClipId> clip_ids;                               // in the order handed out
  std::optional<std::vector<ConnectedClip>> saved_connected;  // as before the command
  Command command;
  Command inverse;
  std::optional<NudgeKey> nudge_key;  // only on entries made by apply_nudge
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const UndoEntry&) const = default;
};

// Structural edits count under their origin; every other edit counts as a
// correction.
struct Telemetry {
  bool enabled = false;
  uint64_t text_cuts = 0;
  uint64_t timeline_cuts = 0;
  uint64_t api_cuts = 0;
  uint64_t corrections = 0;
  bool operator==(const Telemetry&) const = default;
};

// The crossfade new edit points receive until the project sets another.
inline constexpr Rational kDefaultCrossfadeDuration{1, 100};

// The copy of the Shadow a command is worked out on. It keeps its capacity
// from one command to the next, so that each command copies the clips into
// room it already has instead of a fresh heap block; between commands it holds
// nothing anyone reads, so a copied model starts with an empty one.
struct WorkingShadow {
  Shadow shadow;
  WorkingShadow() = default;
  WorkingShadow(const WorkingShadow&) {}
  WorkingShadow(WorkingShadow&&) = default;
  WorkingShadow& operator=(const WorkingShadow&) { return *this; }
  WorkingShadow& operator=(WorkingShadow&&) = default;
};

struct EditModel {
  SourceTranscript transcript;
  WordTimeIndex word_times;     // of transcript.words, made with it
  std::vector<UndoEntry> undo;  // newest last
  std::vector<UndoEntry> redo;  // newest last
  EditState edit_state;         // its timeline is always present
  Telemetry telemetry;
  Rational crossfade_duration = kDefaultCrossfadeDuration;
  WorkingShadow working;
};

enum class OpenModelErrorKind {
  StoredTimelineRefused,  // the stored timeline failed its check
  SourceTooShort,         // the source is shorter than one tick: no timeline to build
};

struct OpenModelError {
  OpenModelErrorKind kind = OpenModelErrorKind::StoredTimelineRefused;
  std::string text;  // the check's failure text, or the timeline error's text
  bool operator==(const OpenModelError&) const = default;
};

// A model over the transcript and a stored edit state, the stored timeline kept
// exactly as stored (ids and counters included), or the initial one-clip
// timeline when none is stored. A stored timeline that fails its check is
// refused, not replaced: the caller decides what the user is told.
[[nodiscard]] std::expected<EditModel, OpenModelError> new_edit_model(SourceTranscript transcript,
                                                                      EditState stored);

// The transition given to the edit points a command creates when its record
// holds none: an audio crossfade of the model's crossfade duration.
Transition default_birth_transition(const Rational& crossfade_duration);

// Refuses the commands that exist only as inverses, empty and nested compounds,
// and any time or zoom anchor whose parts no rational may have.
[[nodiscard]] std::expected<void, EditError> validate_user_command(const Command& command);

// Applies a command and pushes its undo entry; returns the inverse. Replay
// passes the logged record so that the command creates the same clips.
[[nodiscard]] std::expected<Command, EditError> apply_command(
    EditModel& model, const Command& command, EditOrigin origin,
    const std::optional<TimelineRecord>& record = {});

// false when there is nothing to undo.
[[nodiscard]] std::expected<bool, EditError> undo_command(EditModel& model);

// false when there is nothing to redo. The redone command hands out the ids it
// handed out the first time.
[[nodiscard]] std::expected<bool, EditError> redo_command(EditModel& model);

// TrimClipIn, TrimClipOut and RollEdit by their clip, and MoveClips of one clip.
std::optional<NudgeKey> nudge_key(const Command& command);

struct NudgeResult {
  Command inverse;  // of the whole joined entry when joined
  bool joined = false;
  bool operator==(const NudgeResult&) const = default;
};

// Applies a nudge; a repeat of the newest entry's nudge (same kind, same clip,
// nothing to redo) joins that entry instead of pushing a new one.
[[nodiscard]] std::expected<NudgeResult, EditError> apply_nudge(EditModel& model,
                                                                const Command& command,
                                                                EditOrigin origin, bool repeat);

void set_transcript_speakers(EditModel& model, std::vector<Speaker> speakers,
                             std::map<WordId, SpeakerId> word_speakers);

// Whether a speaker with the id was found; only the first one is renamed.
bool rename_model_speaker(EditModel& model, SpeakerId speaker_id, std::string label);

}  // namespace vc
