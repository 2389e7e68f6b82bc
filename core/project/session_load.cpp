/*
 * Reads a project's SQLite tables and meta keys and builds the edit model from them.
 * load_project_session sets the order: crossfade, transcript, backfill, history, replay. The
 * transcript has to come before the backfill and the history, since both restore the stored edit
 * state against it. Row readers step a cached statement until it reports no further row, and
 * failures travel up as std::expected values. Helpers that return ProjectError are widened to
 * SessionLoadError by lifted. Opening can change the file: the backfill and the reset of a too
 * large undo cursor both write.
 */
#include "core/project/session_load.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "core/base/overloaded.h"
#include "core/base/sort_unless_sorted.h"
#include "core/edit/content_items.h"
#include "core/project/meta.h"
#include "core/project/sources.h"
#include "core/project/sqlite.h"
#include "core/project/undo_log.h"

namespace vc {

namespace {

// Not in lowest terms as written; session_crossfade_duration reduces it to 1/100 before handing it
// out.
constexpr Rational kUnsetCrossfade{10, 1000};
// Presence of this key is what counts: transitions_backfilled never looks at the value, so a
// stored '0' would stop the backfill as well.
constexpr std::string_view kTransitionsBackfilledKey = "transitions_backfilled";

// Both tables are read in their own order and put in order here: through the
// (source_id, ...) indexes every row would cost a seek into the table as well,
// which made reading a long transcript about twice as slow. Stored rows are
// mostly in order already.
constexpr std::string_view kWords =
    "SELECT word_id, seq, text, start_num, start_den, end_num, end_den, speaker_id FROM words "
    "NOT INDEXED WHERE source_id = ?1";
// Ordered by the query, because list_source_speakers returns the rows just as they arrive.
constexpr std::string_view kSpeakers =
    "SELECT speaker_id, label FROM speakers WHERE source_id = ?1 ORDER BY speaker_id";
constexpr std::string_view kRegions =
    "SELECT kind, start_num, start_den, end_num, end_den FROM non_speech_regions NOT INDEXED "
    "WHERE source_id = ?1";
constexpr std::string_view kLargestOutPoint =
    "SELECT src_out_num, src_out_den FROM placements "
    "ORDER BY CAST(src_out_num AS REAL) / src_out_den DESC LIMIT 1";
// The value is a literal, so the key is the one parameter and execute_with_text_param can run it.
constexpr std::string_view kMarkBackfilled =
    "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, '1')";

// Returns the bare unexpected, which converts to std::expected with any value type, so functions
// with different results can share it.
std::unexpected<SessionLoadError> failure(SessionLoadFailureKind kind, std::string message) {
  return std::unexpected(SessionLoadError(SessionLoadFailure{kind, std::move(message)}));
}

// Widens an error to SessionLoadError, so E must be one of that variant's alternatives. The
// argument is taken by value and its content moved out, which suits the temporaries the callers
// pass.
template <class T, class E>
std::expected<T, SessionLoadError> lifted(std::expected<T, E> result) {
  if (!result) return std::unexpected(SessionLoadError(std::move(result.error())));
  return std::move(*result);
}

// A stored pair of times in the order checked: each denominator before its
// numerator, the start before the end, then their order (equal is allowed).
std::expected<TimeRange, SessionLoadError> stored_range(const SqliteStatement& row, int first) {
  // The four columns are consecutive, numerator before denominator: with first = 3, as for kWords,
  // the start is columns 3 and 4 and the end 5 and 6.
  auto start = rational_from_parts(row.column_int64(first), row.column_int64(first + 1));
  if (!start) return std::unexpected(start.error());
  auto end = rational_from_parts(row.column_int64(first + 2), row.column_int64(first + 3));
  if (!end) return std::unexpected(end.error());
  if (*end < *start) {
    return failure(SessionLoadFailureKind::RangeReversed,
                   fmt::format("time range end {} precedes start {}", rational_debug_text(*end),
                               rational_debug_text(*start)));
  }
  return TimeRange{*start, *end};
}

// Returns the statement bound but not yet stepped. The sql must use ?1 for the source id and no
// other parameter, since nothing else is bound here.
std::expected<SqliteStatement, ProjectError> source_query(Project& project, std::string_view sql,
                                                          SourceId source_id) {
  auto statement = project.connection().prepare_cached(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, source_id); !bound) {
    return std::unexpected(bound.error());
  }
  return std::move(*statement);
}

struct StoredWords {
  std::vector<SourceWord> words;
  // Holds only words with a stored speaker; a NULL speaker_id leaves no entry.
  std::map<WordId, SpeakerId> speaker_of_word;
};

// Collects the rows in table order and sorts once, when the statement runs out. The first bad row
// ends the read with its error, and the words gathered so far are discarded.
std::expected<StoredWords, SessionLoadError> read_words(Project& project, SourceId source_id) {
  auto statement = source_query(project, kWords, source_id);
  if (!statement) return std::unexpected(statement.error());
  StoredWords stored;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(ProjectError(row.error()));
    if (!*row) {
      // Stably, so rows of equal seq stay in the table's order, as an index lists them.
      stable_sort_unless_sorted(
          stored.words, [](const SourceWord& a, const SourceWord& b) { return a.seq < b.seq; });
      return stored;
    }
    auto range = stored_range(*statement, 3);
    if (!range) return std::unexpected(range.error());
    const WordId word_id = statement->column_int64(0);
    // The text is copied because SQLite keeps a column's text only until the statement moves on.
    stored.words.push_back(SourceWord{word_id, statement->column_int64(1),
                                      std::string(statement->column_text(2)), range->start,
                                      range->end});
    if (!statement->column_is_null(7)) stored.speaker_of_word[word_id] = statement->column_int64(7);
  }
}

// Never fails: "no_speech" has no test of its own and takes the last return, as does any string
// not known here.
NonSpeechKind region_kind(std::string_view stored) {
  if (stored == "music") return NonSpeechKind::Music;
  if (stored == "silence") return NonSpeechKind::Silence;
  return NonSpeechKind::NoSpeech;
}

std::expected<std::vector<NonSpeechRegion>, SessionLoadError> read_regions(Project& project,
                                                                           SourceId source_id) {
  auto statement = source_query(project, kRegions, source_id);
  if (!statement) return std::unexpected(statement.error());
  std::vector<NonSpeechRegion> regions;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(ProjectError(row.error()));
    if (!*row) {
      // Only the starts are compared. Gaps and overlaps between regions are not looked for here;
      // content_items_from_transcript judges them together with the words.
      stable_sort_unless_sorted(regions, [](const NonSpeechRegion& a, const NonSpeechRegion& b) {
        return a.start < b.start;
      });
      return regions;
    }
    auto range = stored_range(*statement, 1);
    if (!range) return std::unexpected(range.error());
    regions.push_back({range->start, range->end, region_kind(statement->column_text(0))});
  }
}

// Looks at every end, because a list ordered by start need not finish with the largest end. Words
// ending at 8 and a silence ending at 10 give 10; two empty lists give 0.
Rational largest_end(const std::vector<SourceWord>& words,
                     const std::vector<NonSpeechRegion>& regions) {
  Rational duration{0, 1};
  for (const SourceWord& word : words) duration = std::max(duration, word.end);
  for (const NonSpeechRegion& region : regions) duration = std::max(duration, region.end);
  return duration;
}

// Consumes both the transcript and the history. A refused command stays an EditError, while an
// OpenModelError, which SessionLoadError cannot hold, becomes a ProjectError through
// project_corrupt.
std::expected<EditModel, SessionLoadError> replay(SourceTranscript transcript,
                                                  const Rational& crossfade, EditHistory history) {
  auto model = replay_edit_history(std::move(transcript), std::move(history.base), crossfade,
                                   std::move(history.entries), history.past_cursor);
  if (model) return std::move(*model);
  return std::unexpected(std::visit(
      Overloaded{
          [](const EditError& error) { return SessionLoadError(error); },
          // The restore checked the stored timeline already; what the model
          // still refuses is stored data it cannot open.
          [](const OpenModelError& error) { return SessionLoadError(project_corrupt(error.text)); },
      },
      model.error()));
}

}  // namespace

// The visitor needs a lambda for each alternative of SessionLoadError, all returning the same
// type; an alternative added without one does not compile.
std::string session_load_error_text(const SessionLoadError& error) {
  return std::visit(Overloaded{
                        [](const ProjectError& e) { return e.text(); },
                        [](const RationalError& e) { return rational_error_text(e); },
                        [](const EditError& e) { return edit_error_text(e); },
                        [](const SessionLoadFailure& e) { return e.message; },
                    },
                    error);
}

// Only an unset value falls back to the default; a setting that cannot be read is returned as an
// error. A stored 20/1000 comes out as 1/50.
std::expected<Rational, ProjectError> session_crossfade_duration(Project& project) {
  auto stored = get_crossfade_duration(project);
  if (!stored) return std::unexpected(stored.error());
  const Rational duration = stored->value_or(kUnsetCrossfade);
  // The meta reader accepts only den > 0 and num >= 0, so this reduces.
  return rational_from_parts(duration.num, duration.den).value_or(duration);
}

std::expected<std::optional<EditModel>, SessionLoadError> load_project_session(Project& project) {
  auto crossfade = lifted(session_crossfade_duration(project));
  if (!crossfade) return std::unexpected(crossfade.error());
  auto transcript = load_source_transcript(project);
  if (!transcript) return std::unexpected(transcript.error());
  // Must stay ahead of the backfill: a project opened while empty keeps no flag, so its backfill
  // still runs at the first open that finds a transcript.
  if (!*transcript) return std::nullopt;

  auto done = lifted(transitions_backfilled(project));
  if (!done) return std::unexpected(done.error());
  // Runs before read_edit_history because it may rewrite the snapshot from which the history takes
  // its base. In the other order this open would replay over clips without the new transitions.
  if (!*done) {
    auto backfilled = lifted(
        backfill_transitions_once(project, **transcript, default_birth_transition(*crossfade)));
    if (!backfilled) return std::unexpected(backfilled.error());
  }

  auto history = lifted(read_edit_history(project, **transcript));
  if (!history) return std::unexpected(history.error());
  // Dropped transitions do not fail the load. The count has to be read before the history is moved
  // into replay below.
  if (history->transitions_dropped > 0) {
    fmt::print(stderr, "[timeline] base-state conversion dropped {} dormant transition(s)\n",
               history->transitions_dropped);
  }
  auto model = replay(std::move(**transcript), *crossfade, std::move(*history));
  if (!model) return std::unexpected(model.error());
  return std::move(*model);
}

std::expected<std::optional<SourceTranscript>, SessionLoadError> load_source_transcript(
    Project& project) {
  auto primary = lifted(get_primary_source(project));
  if (!primary) return std::unexpected(primary.error());
  if (!*primary) return std::nullopt;
  const SourceId source_id = (*primary)->source_id;

  auto stored = read_words(project, source_id);
  if (!stored) return std::unexpected(stored.error());
  // Decided by the words alone: a source with stored regions but no words also gets the
  // passthrough, and those regions are not read.
  if (stored->words.empty()) return passthrough_transcript(project);
  auto speakers = lifted(list_source_speakers(project, source_id));
  if (!speakers) return std::unexpected(speakers.error());
  auto regions = read_regions(project, source_id);
  if (!regions) return std::unexpected(regions.error());

  // Computed before the next statement, which moves both lists away.
  const Rational duration = largest_end(stored->words, *regions);
  auto content =
      content_items_from_transcript(duration, std::move(stored->words), std::move(*regions));
  if (!content) {
    return failure(SessionLoadFailureKind::NotTiled,
                   "transcript does not tile the axis: " + content_error_text(content.error()));
  }
  // Only the words were moved out of stored above, so its speaker map is still intact here.
  return assemble_loaded_transcript(std::move(*content), std::move(*speakers),
                                    std::move(stored->speaker_of_word));
}

// Query failures are turned into ClipsQuery with a message prefix instead of passing on as
// ProjectError, so their text differs from that of other store errors.
std::expected<std::optional<SourceTranscript>, SessionLoadError> passthrough_transcript(
    Project& project) {
  auto statement = project.connection().prepare_cached(kLargestOutPoint);
  if (!statement) {
    return failure(SessionLoadFailureKind::ClipsQuery,
                   "clips query failed: " + statement.error().message);
  }
  auto row = statement->step();
  if (!row) {
    return failure(SessionLoadFailureKind::ClipsQuery,
                   "clips query failed: " + row.error().message);
  }
  if (!*row) return std::nullopt;
  auto out_point = rational_from_parts(statement->column_int64(0), statement->column_int64(1));
  if (!out_point) return std::unexpected(out_point.error());

  // A single region from 0 to the out-point fills the whole axis, with no words to fit in: an
  // out-point of 15/2 gives one silence of 7.5 s.
  auto content = content_items_from_transcript(
      *out_point, {}, {NonSpeechRegion{Rational{0, 1}, *out_point, NonSpeechKind::Silence}});
  if (!content) {
    return failure(SessionLoadFailureKind::PassthroughInvalid,
                   "passthrough source invalid: " + content_error_text(content.error()));
  }
  return assemble_loaded_transcript(std::move(*content), {}, {});
}

// A source without speakers gives an empty list, not an error.
std::expected<std::vector<Speaker>, ProjectError> list_source_speakers(Project& project,
                                                                       SourceId source_id) {
  auto statement = source_query(project, kSpeakers, source_id);
  if (!statement) return std::unexpected(statement.error());
  std::vector<Speaker> speakers;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return speakers;
    speakers.push_back(Speaker{statement->column_int64(0), std::string(statement->column_text(1))});
  }
}

// A failed read is returned as an error and not as false, so it cannot set off a second backfill.
std::expected<bool, ProjectError> transitions_backfilled(Project& project) {
  auto value = get_meta_value(project, kTransitionsBackfilledKey);
  if (!value) return std::unexpected(value.error());
  return value->has_value();
}

// Does not ask whether the flag is set; the caller must check transitions_backfilled first. Each
// return before the commit leaves both the snapshot and the flag uncommitted.
std::expected<size_t, ProjectError> backfill_transitions_once(Project& project,
                                                              const SourceTranscript& transcript,
                                                              const Transition& transition) {
  SqliteConnection& connection = project.connection();
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto base = restore_edit_state(project, transcript);
  if (!base) return std::unexpected(base.error());
  size_t given = 0;
  if (base->state.timeline) {
    given = backfill_edit_point_transitions(base->state.timeline->timeline, transition);
    // With no transition given the state is unchanged, so the stored snapshot is left as it is.
    if (given > 0) {
      if (auto written = write_edit_snapshot(project, base->state); !written) {
        return std::unexpected(written.error());
      }
    }
  }
  // Marked even when there was no timeline or nothing was given. Otherwise a later open would
  // search again and put transitions on edit points that had been left without one.
  if (auto marked = execute_with_text_param(connection, kMarkBackfilled, kTransitionsBackfilledKey);
      !marked) {
    return std::unexpected(marked.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return given;
}

std::expected<EditHistory, ProjectError> read_edit_history(Project& project,
                                                           const SourceTranscript& transcript) {
  auto base = restore_edit_state(project, transcript);
  if (!base) return std::unexpected(base.error());
  auto entries = read_undo_log(project);
  if (!entries) return std::unexpected(entries.error());
  auto cursor = read_undo_cursor(project);
  if (!cursor) return std::unexpected(cursor.error());

  const uint64_t rows = entries->size();
  // Must come before the subtraction below, which is unsigned: a cursor of 9 over 5 rows would
  // wrap to a huge undo count. Set to 5, it leaves nothing to undo. If the new cursor cannot be
  // written, the load fails.
  if (*cursor > rows) {
    fmt::print(stderr, "[undo] undo_cursor {} is past the {} logged entries; set to {}\n", *cursor,
               rows, rows);
    if (auto written = write_undo_cursor(project, rows); !written) {
      return std::unexpected(written.error());
    }
    cursor = rows;
  }
  // The entries are moved out here, so their number was taken earlier. With 5 rows and a cursor of
  // 3, past_cursor is 2: all five are replayed and the last two undone.
  return EditHistory{std::move(base->state), base->transitions_dropped, std::move(*entries),
                     rows - *cursor};
}

}  // namespace vc
