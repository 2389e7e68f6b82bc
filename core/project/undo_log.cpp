/*
 * Keeps a project's edit history in SQLite: a log of commands with their inverses, a cursor that
 * counts the applied entries from the oldest, and a snapshot of what was folded out of the log.
 * Recording cuts off the entries past the cursor, appends the new one and, once the log outgrows
 * its cap, folds the oldest into the snapshot. Reading back gives the snapshot as the base and the
 * log rows as the commands to replay on it. Cursor, rows and snapshot depend on each other, so
 * recording and coalescing each run in one transaction.
 */
#include "core/project/undo_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/overloaded.h"
#include "core/edit/command_json.h"
#include "core/edit/text_keys.h"
#include "core/json/error.h"
#include "core/project/edit_state_document.h"
#include "core/project/meta.h"
#include "core/project/restore_form.h"
#include "core/project/sqlite.h"
#include "core/project/timeline_document.h"

namespace vc {

namespace {

constexpr std::string_view kUndoCursorKey = "undo_cursor";
constexpr std::string_view kEditStateSnapshotKey = "edit_state_snapshot";
constexpr std::string_view kEditTimelineSnapshotKey = "edit_timeline_snapshot";

// In SQLite LIMIT -1 means no limit, so this takes every row after the first ?1. With a cursor of
// 3 and 5 rows it deletes the two newest.
constexpr std::string_view kDeleteRedoTail =
    "DELETE FROM undo_log WHERE entry_id IN "
    "(SELECT entry_id FROM undo_log ORDER BY entry_id LIMIT -1 OFFSET ?1)";
constexpr std::string_view kInsertRow =
    "INSERT INTO undo_log (kind, origin, command_json, inverse_json, timeline_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// The offset counts from zero, so the row at cursor n is reached with n - 1. origin is not in the
// SET list and keeps the value from the first recording.
constexpr std::string_view kRewriteRow =
    "UPDATE undo_log SET kind = ?1, command_json = ?2, inverse_json = ?3, timeline_json = ?4 "
    "WHERE entry_id = (SELECT entry_id FROM undo_log ORDER BY entry_id LIMIT 1 OFFSET ?5)";
constexpr std::string_view kOldestRows =
    "SELECT command_json, timeline_json FROM undo_log ORDER BY entry_id LIMIT ?1";
constexpr std::string_view kDeleteOldestRows =
    "DELETE FROM undo_log WHERE entry_id IN "
    "(SELECT entry_id FROM undo_log ORDER BY entry_id LIMIT ?1)";
constexpr std::string_view kCountRows = "SELECT count(*) FROM undo_log";
constexpr std::string_view kDeleteAllRows = "DELETE FROM undo_log";
constexpr std::string_view kDeleteHistoryMeta = "DELETE FROM meta WHERE key IN (?1, ?2, ?3)";
constexpr std::string_view kAllRows =
    "SELECT command_json, origin, timeline_json FROM undo_log ORDER BY entry_id";
// An asset stays while any log row, applied or still open to redo, or either snapshot names it.
// json_tree walks every nesting level, so an "asset" key inside a compound command is found too.
// The two snapshot keys are spelled out here and must change together with the constants above.
constexpr std::string_view kCollectGarbageAssets =
    "DELETE FROM connected_assets WHERE asset_id NOT IN ( "
    "SELECT j.value FROM undo_log, json_tree(undo_log.command_json) AS j WHERE j.key = 'asset' "
    "UNION SELECT j.value FROM undo_log, json_tree(undo_log.inverse_json) AS j "
    "WHERE j.key = 'asset' "
    "UNION SELECT j.value FROM undo_log, json_tree(undo_log.timeline_json) AS j "
    "WHERE undo_log.timeline_json IS NOT NULL AND j.key = 'asset' "
    "UNION SELECT j.value FROM ( SELECT value FROM meta WHERE key IN "
    "('edit_state_snapshot', 'edit_timeline_snapshot') ) AS m, json_tree(m.value) AS j "
    "WHERE j.key = 'asset' )";

// Indexed by the value of EditOrigin in both directions, so the order must match the enumerators.
// The texts are stored in the origin column; changing one makes existing rows unreadable.
constexpr std::array<std::string_view, 3> kOriginTexts = {"text", "timeline", "api"};

// Unsigned decimal digits with an optional "+", nothing around them.
std::optional<uint64_t> parse_cursor_text(std::string_view text) {
  // from_chars takes no plus sign, so one is removed by hand: "+12" gives 12, while "++12" is
  // refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number that stops early, as in "12 ", leaves end short of the text, and a value past 64 bits
  // sets error. Both give nullopt rather than a partial or clipped cursor.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// SQL integers are signed; a count past their range means "all of them".
int64_t sql_count(uint64_t count) {
  return static_cast<int64_t>(std::min<uint64_t>(count, std::numeric_limits<int64_t>::max()));
}

// For statements whose only parameter is a row count. The result is the number of rows changed,
// which has to be read before another write on the connection replaces it.
std::expected<int64_t, ProjectError> run_with_count(SqliteConnection& connection,
                                                    std::string_view sql, uint64_t count) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, sql_count(count)); !bound) {
    return std::unexpected(bound.error());
  }
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  return sqlite3_changes64(connection.handle());
}

// Keeps SQL NULL apart from an empty text: NULL means that no record was stored, while an empty
// text is still handed to the reader.
std::optional<std::string> optional_text_column(const SqliteStatement& statement, int index) {
  if (statement.column_is_null(index)) return std::nullopt;
  return std::string(statement.column_text(index));
}

void log_line(std::string_view line) {
  fmt::print(stderr, "{}\n", line);
}

// The row's texts for the command, its inverse and its timeline record; none
// of the writers can fail.
struct RowTexts {
  std::string kind;
  std::string command_json;
  std::string inverse_json;
  std::string timeline_json;
};

// Shared by recording and coalescing, so a rewritten row has the same form as a new one. The kind
// comes from the command, not from its inverse.
RowTexts row_texts(const Command& command, const Command& inverse, const TimelineRecord& record) {
  return {undo_entry_kind(command_to_value(command)), write_command_json(command),
          write_command_json(inverse), serialize_undo_timeline_record(record)};
}

// The record of a stored timeline_json; a text that does not read is logged
// and the command replays with fresh clip ids.
std::optional<TimelineRecord> logged_record(const std::optional<std::string>& text,
                                            int64_t position) {
  // A row without a record is a normal case and is not logged.
  if (!text) return std::nullopt;
  StoredTimelineRecord stored = stored_timeline_record(*text, position);
  if (stored.warning) log_line(*stored.warning);
  return std::move(stored.record);
}

struct FoldRow {
  std::string command_json;
  std::optional<std::string> timeline_json;
};

std::expected<std::vector<FoldRow>, ProjectError> read_oldest_rows(SqliteConnection& connection,
                                                                   uint64_t count) {
  auto statement = connection.prepare_cached(kOldestRows);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, sql_count(count)); !bound) {
    return std::unexpected(bound.error());
  }
  std::vector<FoldRow> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    // The texts are copied because SQLite may reuse the column memory at the next step.
    rows.push_back({std::string(statement->column_text(0)), optional_text_column(*statement, 1)});
  }
}

// Moves the `count` oldest rows into the snapshot: their annotations folded
// into its maps, their timeline commands replayed on its shadow. A timeline
// command the shadow refuses is dropped, as the live edit would have refused it.
std::expected<void, ProjectError> fold_oldest_rows(Project& project,
                                                   const SourceTranscript& transcript,
                                                   uint64_t count,
                                                   const Transition& default_birth) {
  auto base = restore_edit_state(project, transcript);
  if (!base) return std::unexpected(base.error());
  EditState& state = base->state;
  // A base without a timeline starts from the initial one for the transcript's duration, since the
  // replay below needs a timeline to work on.
  if (!state.timeline) {
    auto initial = initial_timeline(transcript.duration);
    if (!initial) {
      return std::unexpected(project_corrupt(
          fmt::format("initial timeline: {}", format_timeline_error(initial.error()))));
    }
    state.timeline = std::move(*initial);
  }

  // Rows come oldest first and must be applied in that order, because a later command can rename,
  // move or delete what an earlier one added.
  auto rows = read_oldest_rows(project.connection(), count);
  if (!rows) return std::unexpected(rows.error());
  const WordTimeIndex word_times(transcript.words);
  for (size_t position = 0; position < rows->size(); ++position) {
    const FoldRow& row = (*rows)[position];
    auto parsed = parse_command_json(row.command_json);
    // An unreadable command stops the fold before anything is written. Skipping it would lose an
    // edit for good, since its row is deleted below.
    if (!parsed) {
      return std::unexpected(
          project_corrupt(fmt::format("snapshot cmd: {}", parsed.error().text())));
    }
    // parse_undo_log_entry floors the times in the same way, so a command has the same effect
    // whether it is folded here or replayed from the log.
    const Command command = floor_command_times_to_grid(std::move(*parsed));
    // Annotations and corrections go into the maps here, and timeline commands pass through
    // without effect. The replay gets the same whole command, so a compound that mixes both kinds
    // reaches both.
    fold_command_into_edit_state(state, command);
    const auto record = logged_record(row.timeline_json, static_cast<int64_t>(position));
    (void)replay_command_on_shadow(*state.timeline, transcript, word_times, command, record,
                                   default_birth);
  }

  // The order matters: the snapshot must hold the edits before their rows go, and assets are
  // collected last, when the deleted rows no longer name them and the new snapshot already does.
  if (auto written = write_edit_snapshot(project, state); !written) return written;
  if (auto deleted = run_with_count(project.connection(), kDeleteOldestRows, count); !deleted) {
    return std::unexpected(deleted.error());
  }
  if (auto collected = collect_garbage_assets(project.connection()); !collected) {
    return std::unexpected(collected.error());
  }
  return {};
}

// ---- Folding into the edit state --------------------------------------------

template <class Map, class Change>
void change_if_present(Map& map, typename Map::key_type id, Change change) {
  if (auto it = map.find(id); it != map.end()) change(it->second);
}

// Add and Restore both assign by id and replace an item already there, while the other changes
// touch only their own fields. There is no catch-all branch, so a new annotation command does not
// compile until it is handled here.
void fold_annotation(EditState& state, const AnnotationCommand& command) {
  std::visit(
      Overloaded{
          [&](const AddChapter& c) {
            state.chapters[c.id] = Chapter{c.word, c.title};
          },
          [&](const RestoreChapter& c) {
            state.chapters[c.id] = Chapter{c.word, c.title};
          },
          [&](const RenameChapter& c) {
            change_if_present(state.chapters, c.id, [&](Chapter& ch) { ch.title = c.title; });
          },
          [&](const MoveChapter& c) {
            change_if_present(state.chapters, c.id, [&](Chapter& ch) { ch.anchor = c.word; });
          },
          [&](const DeleteChapter& c) { state.chapters.erase(c.id); },
          [&](const AddExportRange& c) {
            state.export_ranges[c.id] = ExportRange{c.start_word, c.end_word, c.title};
          },
          [&](const RestoreExportRange& c) {
            state.export_ranges[c.id] = ExportRange{c.start_word, c.end_word, c.title};
          },
          [&](const RenameExportRange& c) {
            change_if_present(state.export_ranges, c.id,
                              [&](ExportRange& range) { range.title = c.title; });
          },
          [&](const RetimeExportRange& c) {
            change_if_present(state.export_ranges, c.id, [&](ExportRange& range) {
              range.start = c.start_word;
              range.end = c.end_word;
            });
          },
          [&](const DeleteExportRange& c) { state.export_ranges.erase(c.id); },
          [&](const AddLabel& c) {
            state.labels[c.id] = Label{c.start_word, c.end_word, c.title, c.note};
          },
          [&](const RestoreLabel& c) {
            state.labels[c.id] = Label{c.start_word, c.end_word, c.title, c.note};
          },
          [&](const RenameLabel& c) {
            change_if_present(state.labels, c.id, [&](Label& label) { label.title = c.title; });
          },
          [&](const SetLabelNote& c) {
            change_if_present(state.labels, c.id, [&](Label& label) { label.note = c.note; });
          },
          [&](const RetimeLabel& c) {
            change_if_present(state.labels, c.id, [&](Label& label) {
              label.start = c.start_word;
              label.end = c.end_word;
            });
          },
          [&](const DeleteLabel& c) { state.labels.erase(c.id); },
      },
      command);
}

// A second correction of a word replaces the first, and clearing a word that has none changes
// nothing.
void fold_correction(EditState& state, const CorrectionCommand& command) {
  std::visit(Overloaded{
                 [&](const CorrectWord& c) { state.corrections[c.word] = c.text; },
                 [&](const ClearCorrection& c) { state.corrections.erase(c.word); },
             },
             command);
}

}  // namespace

// ---- Cursor -------------------------------------------------------------------

std::expected<uint64_t, ProjectError> read_undo_cursor(Project& project) {
  auto text = get_meta_value(project, kUndoCursorKey);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return 0;
  const std::optional<uint64_t> cursor = parse_cursor_text(**text);
  if (!cursor) return std::unexpected(invalid_meta_value(kUndoCursorKey, **text));
  return *cursor;
}

// Stores the value as given, without comparing it to the number of rows; the callers here limit it
// first.
std::expected<void, ProjectError> write_undo_cursor(Project& project, uint64_t cursor) {
  return set_meta_value(project.connection(), kUndoCursorKey, std::to_string(cursor));
}

std::expected<uint64_t, ProjectError> count_undo_rows(Project& project) {
  auto count = query_int64(project.connection(), kCountRows);
  if (!count) return std::unexpected(count.error());
  return static_cast<uint64_t>(*count);
}

// ---- Recording ------------------------------------------------------------------

std::expected<void, ProjectError> record_undo_entry(Project& project, const Command& command,
                                                    const Command& inverse, EditOrigin origin,
                                                    const SourceTranscript& transcript,
                                                    const TimelineRecord& record, uint64_t cap) {
  SqliteConnection& connection = project.connection();
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto cursor = read_undo_cursor(project);
  if (!cursor) return std::unexpected(cursor.error());
  // Has to come before the insert: the new row would otherwise land behind the redo rows and be
  // deleted with them.
  if (auto dropped = run_with_count(connection, kDeleteRedoTail, *cursor); !dropped) {
    return std::unexpected(dropped.error());
  }

  // Declared outside the block below, so the texts outlive the statement they are bound to.
  const RowTexts texts = row_texts(command, inverse, record);
  {
    auto insert = connection.prepare_cached(kInsertRow);
    if (!insert) return std::unexpected(insert.error());
    // All five binds run before the loop looks at the first result; the first failure in parameter
    // order is returned.
    for (auto bound : {insert->bind(1, texts.kind), insert->bind(2, edit_origin_text(origin)),
                       insert->bind(3, texts.command_json), insert->bind(4, texts.inverse_json),
                       insert->bind(5, texts.timeline_json)}) {
      if (!bound) return std::unexpected(bound.error());
    }
    if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
  }

  // The rows are not counted: after the tail is dropped there are cursor + 1.
  const uint64_t rows = *cursor == std::numeric_limits<uint64_t>::max() ? *cursor : *cursor + 1;
  if (rows > cap) {
    // The record of the new entry also supplies the default birth transition for replaying the
    // older rows.
    const Transition default_birth = record.birth_transition.value_or(Transition{});
    if (auto folded = fold_oldest_rows(project, transcript, rows - cap, default_birth); !folded) {
      return folded;
    }
  }
  // Folded rows leave from the front, so the cursor shrinks by as many. A cap of 0 folds the new
  // entry too and leaves the cursor at 0.
  if (auto written = write_undo_cursor(project, std::min(rows, cap)); !written) return written;
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

// Replaces the newest applied entry, so that a run of small changes undoes as one step. The row
// count and the cursor stay as they are, so no folding is needed, and redo rows are not touched.
std::expected<void, ProjectError> coalesce_undo_entry(Project& project, const Command& command,
                                                      const Command& inverse,
                                                      const TimelineRecord& record) {
  SqliteConnection& connection = project.connection();
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto cursor = read_undo_cursor(project);
  if (!cursor) return std::unexpected(cursor.error());
  // Besides having nothing to join, a cursor of 0 would wrap around in the subtraction below.
  if (*cursor == 0) {
    return std::unexpected(project_corrupt("a coalesced nudge needs an applied entry to join"));
  }

  const RowTexts texts = row_texts(command, inverse, record);
  {
    auto update = connection.prepare_cached(kRewriteRow);
    if (!update) return std::unexpected(update.error());
    for (auto bound : {update->bind(1, texts.kind), update->bind(2, texts.command_json),
                       update->bind(3, texts.inverse_json), update->bind(4, texts.timeline_json),
                       update->bind(5, sql_count(*cursor - 1))}) {
      if (!bound) return std::unexpected(bound.error());
    }
    if (auto ran = update->run(); !ran) return std::unexpected(ran.error());
  }
  // When the cursor lies past the last row the subquery finds no entry and the UPDATE succeeds
  // with no change. Only this count shows that the edit was not stored.
  if (sqlite3_changes64(connection.handle()) != 1) {
    return std::unexpected(
        project_corrupt(fmt::format("the undo log has no entry at cursor {}", *cursor)));
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

// Moves one step forward and stops at the end: 2 of 5 becomes 3, and 5 of 5 stays 5. A cursor
// beyond the rows is brought back to their number. It opens no transaction of its own.
std::expected<void, ProjectError> advance_undo_cursor(Project& project) {
  auto rows = count_undo_rows(project);
  if (!rows) return std::unexpected(rows.error());
  auto cursor = read_undo_cursor(project);
  if (!cursor) return std::unexpected(cursor.error());
  const uint64_t next = *cursor < *rows ? *cursor + 1 : *rows;
  return write_undo_cursor(project, next);
}

// ---- Snapshots ------------------------------------------------------------------

SqliteResult<void> clear_edit_history(SqliteConnection& connection) {
  if (auto deleted = execute_cached(connection, kDeleteAllRows); !deleted) {
    return std::unexpected(deleted.error());
  }
  if (auto deleted = execute_cached(connection, kDeleteHistoryMeta, kUndoCursorKey,
                                    kEditStateSnapshotKey, kEditTimelineSnapshotKey);
      !deleted) {
    return std::unexpected(deleted.error());
  }
  return {};
}

std::expected<void, ProjectError> write_edit_snapshot(Project& project, const EditState& state) {
  std::string text;
  serialize_edit_state(state, text);
  SqliteConnection& connection = project.connection();
  if (auto written = set_meta_value(connection, kEditStateSnapshotKey, text); !written) {
    return written;
  }
  // The edit state just written takes over as the base, so no separate timeline text is kept
  // beside it.
  return set_meta_value(connection, kEditTimelineSnapshotKey, std::nullopt);
}

// Gives only the base that the log builds on; the rows themselves come from read_undo_log. Text
// that cannot be restored is reported as corruption, while warnings are logged and the restore
// goes on.
std::expected<RestoredBase, ProjectError> restore_edit_state(Project& project,
                                                             const SourceTranscript& transcript) {
  auto state_text = get_meta_value(project, kEditStateSnapshotKey);
  if (!state_text) return std::unexpected(state_text.error());
  auto timeline_text = get_meta_value(project, kEditTimelineSnapshotKey);
  if (!timeline_text) return std::unexpected(timeline_text.error());

  StoredEditTexts texts;
  if (*state_text) texts.edit_state_snapshot = **state_text;
  if (*timeline_text) texts.edit_timeline_snapshot = **timeline_text;
  auto restored = choose_restore_form(texts, transcript);
  if (!restored) return std::unexpected(project_corrupt(std::move(restored.error().detail)));
  for (const std::string& warning : restored->warnings) log_line(warning);
  return RestoredBase{std::move(restored->state), restored->transitions_dropped};
}

// Returns the number of assets deleted. Dropping a redo tail does not call this by itself, so
// assets named only there remain until the next collection.
std::expected<int64_t, ProjectError> collect_garbage_assets(SqliteConnection& connection) {
  auto statement = connection.prepare_cached(kCollectGarbageAssets);
  if (!statement) return std::unexpected(statement.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  return sqlite3_changes64(connection.handle());
}

// ---- Reading back -----------------------------------------------------------------

std::string_view edit_origin_text(EditOrigin origin) {
  return kOriginTexts[static_cast<size_t>(origin)];
}

// The match is exact, including case. Unknown text is an error rather than a default, and
// ill-formed UTF-8 is replaced before it is quoted in the message.
std::expected<EditOrigin, ProjectError> parse_edit_origin(std::string_view text) {
  for (size_t i = 0; i < kOriginTexts.size(); ++i) {
    if (kOriginTexts[i] == text) return static_cast<EditOrigin>(i);
  }
  return std::unexpected(project_corrupt(
      fmt::format("unknown origin {}", debug_quoted(replace_ill_formed_utf8(text)))));
}

void fold_command_into_edit_state(EditState& state, const Command& command) {
  std::visit(Overloaded{
                 [&](const CorrectionCommand& c) { fold_correction(state, c); },
                 [&](const AnnotationCommand& c) { fold_annotation(state, c); },
                 [&](const Compound& c) {
                   // Members are folded in order, and a nested compound is handled by the same
                   // recursion.
                   for (const Command& member : c.commands) {
                     fold_command_into_edit_state(state, member);
                   }
                 },
                 [](const auto&) {},  // timeline commands: through the shadow replay
             },
             command.value);
}

// An unreadable command or origin fails the entry, but an unreadable timeline record costs only a
// log line, since the command can be replayed without it.
std::expected<ReplayEntry, ProjectError> parse_undo_log_entry(const UndoLogRow& row,
                                                              int64_t position) {
  auto command = parse_command_json(row.command_json);
  if (!command) {
    return std::unexpected(
        project_corrupt(fmt::format("undo_log command_json: {}", command.error().text())));
  }
  auto origin = parse_edit_origin(row.origin);
  if (!origin) return std::unexpected(origin.error());
  return ReplayEntry{floor_command_times_to_grid(std::move(*command)), *origin,
                     logged_record(row.timeline_json, position)};
}

// Returns every row, the redo tail included, oldest first. The undo cursor tells how many of them
// are applied. One unreadable row fails the whole read, as later commands may build on it.
std::expected<std::vector<ReplayEntry>, ProjectError> read_undo_log(Project& project) {
  auto statement = project.connection().prepare_cached(kAllRows);
  if (!statement) return std::unexpected(statement.error());
  std::vector<ReplayEntry> entries;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return entries;
    // SQLite columns can hold values of other types, and reading one as text would convert it
    // silently, so the type is checked before the text is read.
    if (statement->column_type(1) != SQLITE_TEXT) {
      return std::unexpected(
          ProjectError(SqliteError{SQLITE_MISMATCH, "undo_log origin is not text"}));
    }
    const UndoLogRow stored{std::string(statement->column_text(0)),
                            std::string(statement->column_text(1)),
                            optional_text_column(*statement, 2)};
    // The number of entries read so far is the zero-based position of this row.
    auto entry = parse_undo_log_entry(stored, static_cast<int64_t>(entries.size()));
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
}

}  // namespace vc
