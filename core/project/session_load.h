// Turning an opened project file into its edit: the crossfade setting, the
// primary source's transcript, the one-time transition backfill, the base
// state from the snapshot keys, and the undo log replayed over it with the
// entries past the cursor undone, so the redo history survives a reopen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/edit/edit_error.h"
#include "core/edit/edit_model.h"
#include "core/edit/edit_state.h"
#include "core/edit/ids.h"
#include "core/edit/replay.h"
#include "core/edit/transcript.h"
#include "core/project/project.h"
#include "core/project/project_error.h"
#include "core/time/rational.h"

namespace vc {

// The load's own failures; the text is the whole message.
enum class SessionLoadFailureKind : uint8_t {
  RangeReversed,       // "time range end {} precedes start {}"
  NotTiled,            // "transcript does not tile the axis: {}"
  ClipsQuery,          // "clips query failed: {}"
  PassthroughInvalid,  // "passthrough source invalid: {}"
};

struct SessionLoadFailure {
  SessionLoadFailureKind kind = SessionLoadFailureKind::NotTiled;
  std::string message;
  bool operator==(const SessionLoadFailure&) const = default;
};

// A store error, a stored time that is no time, a replayed command the edit
// model refused, or one of the load's own failures.
using SessionLoadError = std::variant<ProjectError, RationalError, EditError, SessionLoadFailure>;

std::string session_load_error_text(const SessionLoadError& error);

// The session's edit, or none when the project has nothing to edit yet (no
// source, or a wordless source without placements); nothing is written then.
[[nodiscard]] std::expected<std::optional<EditModel>, SessionLoadError> load_project_session(
    Project& project);

// The stored crossfade in lowest terms; 1/100 s when unset.
[[nodiscard]] std::expected<Rational, ProjectError> session_crossfade_duration(Project& project);

// The primary source's words, speakers and regions, checked to tile its axis;
// a source without words gets the passthrough transcript.
[[nodiscard]] std::expected<std::optional<SourceTranscript>, SessionLoadError>
load_source_transcript(Project& project);

// One silence region over [0, the largest placement out-point); none without
// placements.
[[nodiscard]] std::expected<std::optional<SourceTranscript>, SessionLoadError>
passthrough_transcript(Project& project);

[[nodiscard]] std::expected<std::vector<Speaker>, ProjectError> list_source_speakers(
    Project& project, SourceId source_id);

[[nodiscard]] std::expected<bool, ProjectError> transitions_backfilled(Project& project);

// Gives the stored timeline's edit points the transition, once per project
// file, in one transaction with the flag; how many clips received it.
[[nodiscard]] std::expected<size_t, ProjectError> backfill_transitions_once(
    Project& project, const SourceTranscript& transcript, const Transition& transition);

struct EditHistory {
  EditState base;
  size_t transitions_dropped = 0;
  std::vector<ReplayEntry> entries;
  uint64_t past_cursor = 0;  // entries to undo after the replay
};

// A cursor above the row count, which this system never writes, is set back
// to the row count (with an "[undo]" line), so that the stored cursor and the
// replayed model agree from here on.
[[nodiscard]] std::expected<EditHistory, ProjectError> read_edit_history(
    Project& project, const SourceTranscript& transcript);

}  // namespace vc
