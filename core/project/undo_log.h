// The undo log: one `undo_log` row per undoable step in the order taken, the
// meta key `undo_cursor` (how many of those rows are applied), and the edit
// before row 0 under `edit_state_snapshot`. Rows are addressed by their
// position in entry order, never by an entry id.
//
//   rows    | 0 | 1 | 2 | 3 | 4 |
//   cursor              ^ 3        rows 0..2 undoable, rows 3 and 4 redoable
//
// Recording drops the redo tail, appends a row and, past the cap, folds the
// oldest rows into the snapshot. Undo and redo move only the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_model.h"
#include "core/edit/edit_state.h"
#include "core/edit/replay.h"
#include "core/edit/transcript.h"
#include "core/project/project.h"
#include "core/project/project_error.h"
#include "core/project/sqlite.h"

namespace vc {

// The most rows the log keeps; older rows live on in the snapshot.
inline constexpr uint64_t kUndoLogCap = 1000;

// 0 when the key is missing. The text may open with "+"; any other text is
// Corrupt "invalid undo_cursor: \"x\"" rather than 0, since a cursor read as 0
// would let the next edit drop the whole log. A value that is not text is a
// database error.
[[nodiscard]] std::expected<uint64_t, ProjectError> read_undo_cursor(Project& project);
[[nodiscard]] std::expected<void, ProjectError> write_undo_cursor(Project& project,
                                                                  uint64_t cursor);

// Appends the step after the applied rows, in one transaction: the rows past the
// cursor are deleted, the row inserted, the oldest rows folded into the snapshot
// when the log would pass `cap` (the transcript is needed only then), and the
// cursor set. On failure nothing has changed. Tests pass a small cap.
[[nodiscard]] std::expected<void, ProjectError> record_undo_entry(
    Project& project, const Command& command, const Command& inverse, EditOrigin origin,
    const SourceTranscript& transcript, const TimelineRecord& record, uint64_t cap = kUndoLogCap);

// Rewrites the row just below the cursor with a nudge the model joined into its
// newest step; its origin, the cursor and every other row stay.
[[nodiscard]] std::expected<void, ProjectError> coalesce_undo_entry(Project& project,
                                                                    const Command& command,
                                                                    const Command& inverse,
                                                                    const TimelineRecord& record);

// The redo step of the stored cursor: one up, never past the row count.
[[nodiscard]] std::expected<void, ProjectError> advance_undo_cursor(Project& project);

[[nodiscard]] std::expected<uint64_t, ProjectError> count_undo_rows(Project& project);

// Deletes every row of the log, the cursor and both snapshots: the edit
// history of words that are gone. Opens no transaction: it runs inside the
// caller's.
[[nodiscard]] SqliteResult<void> clear_edit_history(SqliteConnection& connection);

// Stores the state under `edit_state_snapshot` and deletes the older
// `edit_timeline_snapshot`.
[[nodiscard]] std::expected<void, ProjectError> write_edit_snapshot(Project& project,
                                                                    const EditState& state);

struct RestoredBase {
  EditState state;  // without a timeline the edit starts from the initial one
  size_t transitions_dropped = 0;
};

// The edit before row 0, from whichever stored form the project holds; the
// "[timeline]" lines of a passed-over form go to stderr.
[[nodiscard]] std::expected<RestoredBase, ProjectError> restore_edit_state(
    Project& project, const SourceTranscript& transcript);

// Deletes the connected assets that no row, inverse, timeline record or
// snapshot names under "asset"; the number deleted.
[[nodiscard]] std::expected<int64_t, ProjectError> collect_garbage_assets(
    SqliteConnection& connection);

// "text", "timeline", "api".
std::string_view edit_origin_text(EditOrigin origin);
[[nodiscard]] std::expected<EditOrigin, ProjectError> parse_edit_origin(std::string_view text);

// The annotation and correction part of a logged command, folded into the
// snapshot's maps. Nothing is checked and nothing fails; timeline commands
// reach the snapshot through the timeline replay instead.
void fold_command_into_edit_state(EditState& state, const Command& command);

// One stored row, read back for replay; `position` names it in a log line.
struct UndoLogRow {
  std::string command_json;
  std::string origin;
  std::optional<std::string> timeline_json;
};
[[nodiscard]] std::expected<ReplayEntry, ProjectError> parse_undo_log_entry(const UndoLogRow& row,
                                                                            int64_t position);

// Every row in entry order; the first row that does not read fails the whole read.
[[nodiscard]] std::expected<std::vector<ReplayEntry>, ProjectError> read_undo_log(Project& project);

}  // namespace vc
