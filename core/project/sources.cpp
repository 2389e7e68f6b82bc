/*
 * Keeps a project's media sources and their placements in its SQLite tables. import_source is the
 * main write path: in one transaction it finds the source by content hash or adds it and, unless
 * it is already placed, removes all placements, resets the history of the sources that held them
 * and places the new one. The other functions read or change single facts, such as the primary
 * source, media paths, the voice track, probe values and the launcher summary. Failures come back
 * through std::expected; an empty optional inside it means that nothing was found, not that the
 * call failed.
 */
#include "core/project/sources.h"

#include <limits>
#include <system_error>
#include <utility>

#include "core/json/node.h"
#include "core/project/meta.h"
#include "core/project/stored_path.h"
#include "core/project/transcript_store.h"
#include "core/project/undo_log.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFindSourceByHash =
    "SELECT source_id FROM sources WHERE content_hash = ?1";
constexpr std::string_view kInsertSource =
    "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES (?1, ?2, ?3)";
// Leaves content_hash and voice_track alone, since a relinked source is the same content under
// another path.
constexpr std::string_view kRelinkSource =
    "UPDATE sources SET rel_path = ?2, probe_json = ?3 WHERE source_id = ?1";
constexpr std::string_view kFindPlacement =
    "SELECT placement_id FROM placements WHERE source_id = ?1";
constexpr std::string_view kPlacedSources = "SELECT DISTINCT source_id FROM placements";
// Has no condition, so it empties every track, not just the one that takes the new placement.
constexpr std::string_view kDeletePlacements = "DELETE FROM placements";
constexpr std::string_view kFindTrack = "SELECT track_id FROM tracks WHERE kind = ?1";
// MAX over no rows is NULL and NULL + 1 stays NULL, so an empty track gives 0; a highest position
// of 4 gives 5.
constexpr std::string_view kNextPosition =
    "SELECT COALESCE(MAX(position) + 1, 0) FROM placements WHERE track_id = ?1";
// Times are stored as numerator and denominator in seconds. The placement starts at 0/1 on the
// axis and in the source and ends at ?4/1000000, so 2500000 microseconds stand for 2.5 s, with the
// fraction left unreduced.
constexpr std::string_view kInsertPlacement =
    "INSERT INTO placements (track_id, source_id, position, axis_num, axis_den, src_in_num, "
    "src_in_den, src_out_num, src_out_den) VALUES (?1, ?2, ?3, 0, 1, 0, 1, ?4, 1000000)";

// Takes an annotation when either of its ends is a word of the source. The words are looked up in
// their table, so this must run while those rows still exist.
constexpr std::string_view kDeleteAnchoredAnnotations =
    "DELETE FROM annotations WHERE anchor_word_id IN (SELECT word_id FROM words WHERE source_id = "
    "?1) OR end_word_id IN (SELECT word_id FROM words WHERE source_id = ?1)";

// The lowest placement_id wins, whatever its track or position. The third column, the track kind,
// is what tells this result from that of kLowestSourceProbe.
constexpr std::string_view kPrimaryPlacedSource =
    "SELECT s.source_id, s.probe_json, t.kind FROM placements c JOIN sources s ON s.source_id = "
    "c.source_id JOIN tracks t ON t.track_id = c.track_id ORDER BY c.placement_id LIMIT 1";
constexpr std::string_view kLowestSourceProbe =
    "SELECT source_id, probe_json FROM sources ORDER BY source_id LIMIT 1";
constexpr std::string_view kSourceRow =
    "SELECT source_id, rel_path, content_hash FROM sources WHERE source_id = ?1";
constexpr std::string_view kSourceRows =
    "SELECT source_id, rel_path, content_hash FROM sources ORDER BY source_id";
constexpr std::string_view kVoiceTrack = "SELECT voice_track FROM sources WHERE source_id = ?1";
// The value is ?1 and the id ?2, the reverse of kRelinkSource, so the arguments must be passed in
// that order.
constexpr std::string_view kSetVoiceTrack =
    "UPDATE sources SET voice_track = ?1 WHERE source_id = ?2";
constexpr std::string_view kProbeJson = "SELECT probe_json FROM sources WHERE source_id = ?1";

// A path that names an existing regular file; a folder, a missing or
// unreadable entry, or a name with a NUL byte (which the system calls would
// cut short) does not.
bool is_existing_file(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  std::error_code error;
  // With an error_code a failed lookup gives false instead of an exception. Symbolic links are
  // followed, so a link to a regular file counts.
  return fs::is_regular_file(path, error);
}

SourceRow read_source_row(const SqliteStatement& statement) {
  return SourceRow{statement.column_int64(0), std::string(statement.column_text(1)),
                   std::string(statement.column_text(2))};
}

// The index in kTrackKindNames is cast to the enum, so the names must stand in the order of
// TrackKind's values. An unknown name gives none.
std::optional<TrackKind> track_kind_from_name(std::string_view name) {
  for (size_t i = 0; i < kTrackKindNames.size(); ++i) {
    if (kTrackKindNames[i] == name) return static_cast<TrackKind>(i);
  }
  return std::nullopt;
}

// The stored form of the media path, or UnrelatablePath.
std::expected<std::string, ProjectError> stored_path_of(Project& project, const fs::path& media) {
  std::optional<std::string> stored = stored_source_path(project_directory(project.path()), media);
  if (!stored) return std::unexpected(unrelatable_path(project.path(), media));
  return std::move(*stored);
}

// The source row of the hash, inserted when new; a known row whose stored path
// names no file any more takes the new path and probe facts.
std::expected<SourceId, ProjectError> find_or_insert_source(Project& project, const fs::path& media,
                                                            std::string_view content_hash,
                                                            std::string_view probe_json) {
  SqliteConnection& connection = project.connection();
  auto found = query_optional_int64(connection, kFindSourceByHash, content_hash);
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    auto stored = stored_path_of(project, media);
    if (!stored) return std::unexpected(std::move(stored.error()));
    auto inserted = execute_cached(connection, kInsertSource, *stored, content_hash, probe_json);
    if (!inserted) return std::unexpected(inserted.error());
    // SQLite reports the latest insert on this connection, so no other insert may come between.
    return sqlite3_last_insert_rowid(connection.handle());
  }
  const SourceId source_id = **found;
  auto row = get_source(project, source_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // While the stored file still exists the row stays as it is: the given media path and probe_json
  // are ignored, even when the same content was picked from another folder.
  if (is_existing_file(resolve_stored_path(project_directory(project.path()), row->rel_path))) {
    return source_id;
  }
  auto stored = stored_path_of(project, media);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto relinked = execute_cached(connection, kRelinkSource, source_id, *stored, probe_json);
  if (!relinked) return std::unexpected(relinked.error());
  return source_id;
}

std::expected<std::vector<SourceId>, ProjectError> placed_sources(SqliteConnection& connection) {
  auto statement = connection.prepare_cached(kPlacedSources);
  if (!statement) return std::unexpected(statement.error());
  std::vector<SourceId> ids;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return ids;
    ids.push_back(statement->column_int64(0));
  }
}

// A query that must give a row; none is the wrapper's no-rows error.
template <class... Values>
std::expected<int64_t, ProjectError> query_required_int64(SqliteConnection& connection,
                                                          std::string_view sql,
                                                          const Values&... values) {
  auto value = query_optional_int64(connection, sql, values...);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(query_returned_no_rows());
  return **value;
}

// Puts the whole source on the video track when it has video, otherwise on the audio track. The
// track row must already exist; a missing one ends in the no-rows error. Since import_source has
// just removed all placements, the position comes out as 0 there.
std::expected<ClipId, ProjectError> place_source(SqliteConnection& connection, SourceId source_id,
                                                 bool has_video, int64_t duration_micros) {
  const TrackKind kind = has_video ? TrackKind::Video : TrackKind::Audio;
  auto track_id = query_required_int64(connection, kFindTrack, track_kind_name(kind));
  if (!track_id) return std::unexpected(std::move(track_id.error()));
  auto position = query_required_int64(connection, kNextPosition, *track_id);
  if (!position) return std::unexpected(std::move(position.error()));
  auto inserted = execute_cached(connection, kInsertPlacement, *track_id, source_id, *position,
                                 duration_micros);
  if (!inserted) return std::unexpected(inserted.error());
  return sqlite3_last_insert_rowid(connection.handle());
}

// The probe_json member as an integer in T's range; none otherwise.
template <class T>
std::expected<std::optional<T>, ProjectError> probe_fact(Project& project, SourceId source_id,
                                                         std::string_view member) {
  auto statement = project.connection().prepare_cached(kProbeJson);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, source_id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // Only a missing source is an error; probe text that does not parse, is not an object or lacks
  // the member gives none.
  if (!*row) return std::unexpected(unknown_source(source_id));
  auto document = parse_value(statement->column_text(0));
  if (!document || !document->is_object()) return std::nullopt;
  const Value* value = document->find(member);
  if (value == nullptr) return std::nullopt;
  // The bound is T's own maximum: for uint16_t 65535 is taken, while 70000 gives none instead of
  // wrapping to 4464.
  if (value->kind() == NodeKind::Unsigned &&
      value->as_unsigned() <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
    return static_cast<T>(value->as_unsigned());
  }
  // Only a signed T accepts a Signed node; for the unsigned facts such a value falls through to
  // none.
  if constexpr (std::numeric_limits<T>::is_signed) {
    if (value->kind() == NodeKind::Signed) return static_cast<T>(value->as_signed());
  }
  return std::nullopt;
}

}  // namespace

// Importing A, then B, then A again shows the rules. The import of B removes A's placement and
// resets A's history but leaves its row in sources; the third import finds that row by hash and
// gives A a new placement under its old source_id. Each error return leaves before the commit.
std::expected<ImportedSource, ProjectError> import_source(Project& project, const fs::path& media,
                                                          std::string_view content_hash,
                                                          std::string_view probe_json,
                                                          bool has_video, int64_t duration_micros,
                                                          std::optional<uint32_t> fps_num,
                                                          std::optional<uint32_t> fps_den) {
  SqliteConnection& connection = project.connection();
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());

  auto source_id = find_or_insert_source(project, media, content_hash, probe_json);
  if (!source_id) return std::unexpected(std::move(source_id.error()));

  auto placement = query_optional_int64(connection, kFindPlacement, *source_id);
  if (!placement) return std::unexpected(placement.error());
  // A source that is already placed ends the import here: the duration, video flag and frame rate
  // go unused, and no history is reset.
  if (*placement) {
    // This path needs its commit too, because find_or_insert_source may have relinked the row.
    if (auto committed = transaction->commit(); !committed) {
      return std::unexpected(committed.error());
    }
    return ImportedSource{*source_id, **placement, true};
  }

  // Must be read before the deletion, since the placements are what tells which sources were in
  // use.
  auto replaced = placed_sources(connection);
  if (!replaced) return std::unexpected(std::move(replaced.error()));
  if (auto deleted = execute_cached(connection, kDeletePlacements); !deleted) {
    return std::unexpected(deleted.error());
  }
  for (SourceId old_source : *replaced) {
    if (old_source == *source_id) continue;
    if (auto reset = reset_source_history(connection, old_source); !reset) {
      return std::unexpected(std::move(reset.error()));
    }
  }

  auto placement_id = place_source(connection, *source_id, has_video, duration_micros);
  if (!placement_id) return std::unexpected(std::move(placement_id.error()));
  // Comes before the commit, so a failure here also leaves the new placement uncommitted.
  if (auto stored = store_source_frame_rate(project, fps_num, fps_den); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return ImportedSource{*source_id, *placement_id, false};
}

// Opens no transaction, so a caller that needs all of the steps or none must hold one, as
// import_source does. The annotations go first because finding them depends on the source's words.
// clear_edit_history is given no source, so that step is not narrowed to source_id.
std::expected<void, ProjectError> reset_source_history(SqliteConnection& connection,
                                                       SourceId source_id) {
  if (auto deleted = execute_cached(connection, kDeleteAnchoredAnnotations, source_id); !deleted) {
    return std::unexpected(deleted.error());
  }
  if (auto cleared = delete_source_transcript(connection, source_id); !cleared) {
    return std::unexpected(cleared.error());
  }
  if (auto cleared = clear_edit_history(connection); !cleared) {
    return std::unexpected(cleared.error());
  }
  // The summary describes the earlier edit by its opening words and content hash, so it is left
  // without a value until refresh_launcher_summary writes a new one.
  return set_meta_value(connection, meta_key_name(MetaKey::LauncherSummary), std::nullopt);
}

// Tries the placed source first and then the lowest source_id, so a project with sources but no
// placements still has a primary one. Without any source the result is none.
std::expected<std::optional<PrimarySource>, ProjectError> get_primary_source(Project& project) {
  SqliteConnection& connection = project.connection();
  for (std::string_view sql : {kPrimaryPlacedSource, kLowestSourceProbe}) {
    auto statement = connection.prepare_cached(sql);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    // The text is copied at once, since SQLite keeps column text only until the statement is
    // stepped or reset.
    PrimarySource primary{statement->column_int64(0), std::string(statement->column_text(1)),
                          std::nullopt};
    // The fallback query has just two columns, so a source that is not placed keeps an empty
    // track_kind.
    if (statement->column_count() > 2) {
      primary.track_kind = track_kind_from_name(statement->column_text(2));
    }
    return primary;
  }
  return std::nullopt;
}

std::expected<SourceRow, ProjectError> get_source(Project& project, SourceId source_id) {
  auto statement = project.connection().prepare_cached(kSourceRow);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, source_id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(unknown_source(source_id));
  return read_source_row(*statement);
}

// Rows come in order of source_id; a project without sources gives an empty list, not an error.
std::expected<std::vector<SourceRow>, ProjectError> list_sources(Project& project) {
  auto statement = project.connection().prepare_cached(kSourceRows);
  if (!statement) return std::unexpected(statement.error());
  std::vector<SourceRow> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    rows.push_back(read_source_row(*statement));
  }
}

// An absent file is an ordinary result here: SourceMediaMissing carries the stored path and hash.
// The check holds only for the moment of the call, so opening the file later can still fail.
std::expected<SourceMedia, ProjectError> resolve_source_media_path(Project& project,
                                                                   SourceId source_id) {
  auto row = get_source(project, source_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // Resolved while rel_path is still intact, because the missing case below moves it out of the
  // row.
  fs::path path = resolve_stored_path(project_directory(project.path()), row->rel_path);
  if (is_existing_file(path)) return SourceMediaPresent{std::move(path)};
  return SourceMediaMissing{std::move(row->rel_path), std::move(row->content_hash)};
}

// Gives the path without checking that a file is there, unlike resolve_source_media_path.
std::expected<std::optional<fs::path>, ProjectError> primary_source_media_path(Project& project) {
  auto primary = get_primary_source(project);
  if (!primary) return std::unexpected(std::move(primary.error()));
  if (!*primary) return std::nullopt;
  auto row = get_source(project, (*primary)->source_id);
  if (!row) return std::unexpected(std::move(row.error()));
  return resolve_stored_path(project_directory(project.path()), row->rel_path);
}

std::expected<std::optional<int64_t>, ProjectError> get_voice_track(Project& project,
                                                                    SourceId source_id) {
  auto statement = project.connection().prepare_cached(kVoiceTrack);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, source_id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(unknown_source(source_id));
  // NULL and negative numbers both read as no chosen track, while 0 is returned as a track.
  if (statement->column_is_null(0) || statement->column_int64(0) < 0) return std::nullopt;
  return statement->column_int64(0);
}

std::expected<void, ProjectError> set_voice_track(Project& project, SourceId source_id,
                                                  std::optional<uint32_t> voice_track) {
  const std::optional<int64_t> stored =
      voice_track ? std::optional<int64_t>(*voice_track) : std::nullopt;
  auto changed = execute_cached(project.connection(), kSetVoiceTrack, stored, source_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // SQLite counts a row that the UPDATE matches even when its value stays the same, so zero means
  // that the id does not exist.
  if (*changed == 0) return std::unexpected(unknown_source(source_id));
  return {};
}

std::expected<std::optional<uint32_t>, ProjectError> probe_audio_rate(Project& project,
                                                                      SourceId source_id) {
  return probe_fact<uint32_t>(project, source_id, "audio_rate");
}

std::expected<std::optional<uint32_t>, ProjectError> probe_audio_bitrate(Project& project,
                                                                         SourceId source_id) {
  return probe_fact<uint32_t>(project, source_id, "audio_bitrate");
}

std::expected<std::optional<uint16_t>, ProjectError> probe_audio_channels(Project& project,
                                                                          SourceId source_id) {
  return probe_fact<uint16_t>(project, source_id, "audio_channels");
}

// The one fact read as a signed type, so a negative number in the probe text can come back and
// callers must allow for it.
std::expected<std::optional<int64_t>, ProjectError> probe_duration_micros(Project& project,
                                                                          SourceId source_id) {
  return probe_fact<int64_t>(project, source_id, "duration_micros");
}

std::expected<std::optional<LauncherSummary>, ProjectError> read_launcher_summary(
    Project& project) {
  auto text = get_meta_value(project, meta_key_name(MetaKey::LauncherSummary));
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  return launcher_summary_from_json_text(**text);
}

// Returns true when it wrote and false when the stored summary already equals the new one. With
// nothing stored the comparison fails, so a first call writes.
std::expected<bool, ProjectError> refresh_launcher_summary(Project& project,
                                                           std::string_view opening_words,
                                                           int64_t first_clip_source_start_micros,
                                                           int64_t first_clip_duration_micros,
                                                           int64_t output_duration_micros) {
  auto primary = get_primary_source(project);
  if (!primary) return std::unexpected(std::move(primary.error()));
  // Stays empty when the project has no source; the summary is compared and stored all the same.
  std::string content_hash;
  if (*primary) {
    auto row = get_source(project, (*primary)->source_id);
    if (!row) return std::unexpected(std::move(row.error()));
    content_hash = std::move(row->content_hash);
  }
  const LauncherSummary summary{std::string(opening_words), first_clip_source_start_micros,
                                first_clip_duration_micros, std::move(content_hash),
                                output_duration_micros};
  auto stored = read_launcher_summary(project);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored == summary) return false;
  auto written = set_meta_value(project.connection(), meta_key_name(MetaKey::LauncherSummary),
                                serialize_launcher_summary(summary));
  if (!written) return std::unexpected(std::move(written.error()));
  return true;
}

}  // namespace vc
