/*
 * Pairs the SQL that builds each schema version with a separate list of the tables and columns
 * those versions hold. The scripts are plain text that a caller fetches by version; no SQL runs
 * here. schema_mismatch works on names its caller has read from a file: it first looks for what
 * the claimed version needs, then asks whether a later version fits in full. The two halves must
 * change together, since a column added to a script but not to the list would go unnoticed by both
 * checks.
 */
#include "core/project/schema.h"

#include <fmt/format.h>

#include <cassert>
#include <span>

namespace vc {

// kSupportedSchemaVersion fixes the length: a script too many does not compile, while a raised
// version without its script would leave an empty last element. In the SQL, rationals are compared
// by cross-multiplying, which keeps their order because the denominators are CHECKed positive.
// Words use <=, so a word from 1/2 to 1/2 passes (1 * 2 <= 1 * 2); regions, placements and region
// states use <, so 1/2 to 2/4 fails (1 * 4 < 2 * 2 is false).
const std::array<std::string_view, kSupportedSchemaVersion> kMigrationScripts = {
    // 1: the base schema.
    R"sql(
CREATE TABLE meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE sources (
  source_id    INTEGER PRIMARY KEY,
  rel_path     TEXT NOT NULL CHECK (rel_path <> '' AND rel_path NOT LIKE '/%'
                                    AND rel_path NOT LIKE '_:%' AND rel_path NOT LIKE '\%'),
  content_hash TEXT NOT NULL CHECK (length(content_hash) = 64
                                    AND content_hash NOT GLOB '*[^0-9a-f]*'),
  probe_json   TEXT NOT NULL CHECK (json_valid(probe_json)),
  added_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE UNIQUE INDEX idx_sources_content_hash ON sources (content_hash);

CREATE TABLE speakers (
  speaker_id INTEGER PRIMARY KEY,
  source_id  INTEGER NOT NULL REFERENCES sources (source_id),
  label      TEXT NOT NULL
);

CREATE TABLE words (
  word_id    INTEGER PRIMARY KEY AUTOINCREMENT,
  source_id  INTEGER NOT NULL REFERENCES sources (source_id),
  seq        INTEGER NOT NULL,
  text       TEXT NOT NULL,
  start_num  INTEGER NOT NULL CHECK (start_num >= 0),
  start_den  INTEGER NOT NULL CHECK (start_den > 0),
  end_num    INTEGER NOT NULL CHECK (end_num >= 0),
  end_den    INTEGER NOT NULL CHECK (end_den > 0),
  confidence REAL CHECK (confidence >= 0.0 AND confidence <= 1.0),
  speaker_id INTEGER REFERENCES speakers (speaker_id),
  start_sec  REAL GENERATED ALWAYS AS (CAST(start_num AS REAL) / start_den) VIRTUAL,
  CHECK (start_num * end_den <= end_num * start_den),
  UNIQUE (source_id, seq)
);
CREATE INDEX idx_words_source_time ON words (source_id, start_sec);
CREATE INDEX idx_words_text ON words (text COLLATE NOCASE);

CREATE TABLE non_speech_regions (
  region_id INTEGER PRIMARY KEY,
  source_id INTEGER NOT NULL REFERENCES sources (source_id),
  kind      TEXT NOT NULL DEFAULT 'no_speech' CHECK (kind IN ('no_speech', 'silence', 'music')),
  start_num INTEGER NOT NULL CHECK (start_num >= 0),
  start_den INTEGER NOT NULL CHECK (start_den > 0),
  end_num   INTEGER NOT NULL CHECK (end_num >= 0),
  end_den   INTEGER NOT NULL CHECK (end_den > 0),
  start_sec REAL GENERATED ALWAYS AS (CAST(start_num AS REAL) / start_den) VIRTUAL,
  CHECK (start_num * end_den < end_num * start_den)
);
CREATE INDEX idx_nsr_source_time ON non_speech_regions (source_id, start_sec);

CREATE TABLE corrections (
  word_id      INTEGER PRIMARY KEY REFERENCES words (word_id),
  display_text TEXT NOT NULL,
  updated_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE tracks (
  track_id   INTEGER PRIMARY KEY,
  kind       TEXT NOT NULL CHECK (kind IN ('video', 'audio', 'text')),
  position   INTEGER NOT NULL UNIQUE,
  name       TEXT,
  attrs_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(attrs_json))
);

CREATE TABLE clips (
  clip_id     INTEGER PRIMARY KEY,
  track_id    INTEGER NOT NULL REFERENCES tracks (track_id),
  source_id   INTEGER NOT NULL REFERENCES sources (source_id),
  position    INTEGER NOT NULL,
  axis_num    INTEGER NOT NULL CHECK (axis_num >= 0),
  axis_den    INTEGER NOT NULL CHECK (axis_den > 0),
  src_in_num  INTEGER NOT NULL CHECK (src_in_num >= 0),
  src_in_den  INTEGER NOT NULL CHECK (src_in_den > 0),
  src_out_num INTEGER NOT NULL CHECK (src_out_num >= 0),
  src_out_den INTEGER NOT NULL CHECK (src_out_den > 0),
  attrs_json  TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(attrs_json)),
  axis_sec    REAL GENERATED ALWAYS AS (CAST(axis_num AS REAL) / axis_den) VIRTUAL,
  CHECK (src_in_num * src_out_den < src_out_num * src_in_den),
  UNIQUE (track_id, position)
);
CREATE INDEX idx_clips_track_axis ON clips (track_id, axis_sec);

CREATE TABLE region_states (
  region_state_id INTEGER PRIMARY KEY,
  state           TEXT NOT NULL CHECK (state IN ('struck', 'removed')),
  start_num       INTEGER NOT NULL CHECK (start_num >= 0),
  start_den       INTEGER NOT NULL CHECK (start_den > 0),
  end_num         INTEGER NOT NULL CHECK (end_num >= 0),
  end_den         INTEGER NOT NULL CHECK (end_den > 0),
  start_sec       REAL GENERATED ALWAYS AS (CAST(start_num AS REAL) / start_den) VIRTUAL,
  created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  CHECK (start_num * end_den < end_num * start_den)
);
CREATE INDEX idx_region_states_time ON region_states (start_sec);

CREATE TABLE undo_log (
  entry_id     INTEGER PRIMARY KEY AUTOINCREMENT,
  kind         TEXT NOT NULL,
  origin       TEXT CHECK (origin IN ('text', 'timeline', 'api')),
  command_json TEXT NOT NULL CHECK (json_valid(command_json)),
  inverse_json TEXT NOT NULL CHECK (json_valid(inverse_json)),
  created_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

INSERT INTO tracks (kind, position, name) VALUES
  ('video', 0, 'Video'),
  ('audio', 1, 'Audio'),
  ('text', 2, 'Transcript');
)sql",

    // 2: annotations; the live ones are part of the edit state.
    R"sql(
CREATE TABLE annotations (
  annotation_id  INTEGER PRIMARY KEY AUTOINCREMENT,
  kind           TEXT NOT NULL CHECK (kind <> ''),
  anchor_word_id INTEGER NOT NULL REFERENCES words (word_id),
  end_word_id    INTEGER REFERENCES words (word_id),
  payload        TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(payload)),
  created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX idx_annotations_kind ON annotations (kind);
CREATE INDEX idx_annotations_anchor ON annotations (anchor_word_id);
)sql",

    // 3: SQLite cannot alter a CHECK in place, so sources is rebuilt to admit
    // absolute paths. The child tables refer to it by name and so follow the
    // rebuilt table; foreign keys are off while migrations run.
    R"sql(
CREATE TABLE sources_v3 (
  source_id    INTEGER PRIMARY KEY,
  rel_path     TEXT NOT NULL CHECK (rel_path <> ''),
  content_hash TEXT NOT NULL CHECK (length(content_hash) = 64
                                    AND content_hash NOT GLOB '*[^0-9a-f]*'),
  probe_json   TEXT NOT NULL CHECK (json_valid(probe_json)),
  added_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
INSERT INTO sources_v3 (source_id, rel_path, content_hash, probe_json, added_at)
  SELECT source_id, rel_path, content_hash, probe_json, added_at FROM sources;
DROP TABLE sources;
ALTER TABLE sources_v3 RENAME TO sources;
CREATE UNIQUE INDEX idx_sources_content_hash ON sources (content_hash);
)sql",

    // 4: the audio stream that feeds transcription and the waveform (a container
    // stream index; NULL lets the decoder choose).
    R"sql(
ALTER TABLE sources ADD COLUMN voice_track INTEGER;
)sql",

    // 5: the edit's clips live in the edit state; these rows are import-time
    // placements. Undo entries remember the clip ids they allocated.
    R"sql(
ALTER TABLE clips RENAME TO placements;
ALTER TABLE placements RENAME COLUMN clip_id TO placement_id;
DROP INDEX idx_clips_track_axis;
CREATE INDEX idx_placements_track_axis ON placements (track_id, axis_sec);
ALTER TABLE undo_log ADD COLUMN timeline_json TEXT
  CHECK (timeline_json IS NULL OR json_valid(timeline_json));
)sql",

    // 6: timelines may hold their clips in any order from here on; builds that
    // stop at 5 refuse such a file as newer instead of misreading it.
    R"sql(
SELECT 1;
)sql",

    // 7: the image and video files that connected clips show (references only).
    R"sql(
CREATE TABLE connected_assets (
  asset_id     INTEGER PRIMARY KEY,
  kind         TEXT NOT NULL CHECK (kind IN ('image', 'video')),
  rel_path     TEXT NOT NULL CHECK (rel_path <> ''),
  content_hash TEXT NOT NULL UNIQUE CHECK (length(content_hash) = 64
                                           AND content_hash NOT GLOB '*[^0-9a-f]*'),
  byte_len     INTEGER NOT NULL CHECK (byte_len >= 0),
  width        INTEGER NOT NULL CHECK (width > 0),
  height       INTEGER NOT NULL CHECK (height > 0),
  duration_num INTEGER,
  duration_den INTEGER CHECK (duration_den IS NULL OR duration_den > 0),
  added_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  CHECK ((kind = 'image') = (duration_num IS NULL))
);
)sql",
};

// Versions count from 1 and the array from 0, so version 3 reads element 2. The range is a
// precondition: the assert checks it in debug builds only, and version 0 would wrap to a huge
// index.
std::string_view migration_script(int64_t version) {
  assert(version >= 1 && version <= kSupportedSchemaVersion);
  return kMigrationScripts[static_cast<size_t>(version - 1)];
}

namespace {

// The tables and columns of each version, as the scripts make them: an element
// is there from version `since` up to, not including, `until` (0: still there).
// Generated columns count, as pragma_table_xinfo lists them.
struct SchemaColumn {
  // Must be spelled exactly as in the script: the lookup in FileSchema compares bytes, although
  // SQLite itself ignores case in names.
  std::string_view name;
  // The defaults stand for "from the first version on", so an entry with just a name belongs to
  // every version its table is in.
  int64_t since = 1;
  int64_t until = 0;
};

// A table's range outranks those of its columns: the checks skip a table outside the version
// before they look at its columns.
struct SchemaTable {
  std::string_view name;
  int64_t since = 1;
  int64_t until = 0;
  // A view of one of the arrays below, not a copy; they are constants at namespace scope and so
  // outlive it.
  std::span<const SchemaColumn> columns;
};

constexpr SchemaColumn kMetaColumns[] = {{"key"}, {"value"}};
// voice_track comes with script 4's ALTER TABLE. Script 3 rebuilds the table with the same column
// names and loosens only a CHECK, which a comparison of names cannot see, so it leaves no mark
// here.
constexpr SchemaColumn kSourcesColumns[] = {{"source_id"},  {"rel_path"}, {"content_hash"},
                                            {"probe_json"}, {"added_at"}, {"voice_track", 4}};
constexpr SchemaColumn kSpeakersColumns[] = {{"speaker_id"}, {"source_id"}, {"label"}};
constexpr SchemaColumn kWordsColumns[] = {{"word_id"},    {"source_id"},  {"seq"},      {"text"},
                                          {"start_num"},  {"start_den"},  {"end_num"},  {"end_den"},
                                          {"confidence"}, {"speaker_id"}, {"start_sec"}};
constexpr SchemaColumn kNonSpeechColumns[] = {{"region_id"}, {"source_id"}, {"kind"},
                                              {"start_num"}, {"start_den"}, {"end_num"},
                                              {"end_den"},   {"start_sec"}};
constexpr SchemaColumn kCorrectionsColumns[] = {{"word_id"}, {"display_text"}, {"updated_at"}};
constexpr SchemaColumn kTracksColumns[] = {
    {"track_id"}, {"kind"}, {"position"}, {"name"}, {"attrs_json"}};
// clips until 5, then placements, whose key column is renamed.
constexpr SchemaColumn kPlacementColumns[] = {
    {"clip_id", 1, 5}, {"placement_id", 5}, {"track_id"},   {"source_id"},  {"position"},
    {"axis_num"},      {"axis_den"},        {"src_in_num"}, {"src_in_den"}, {"src_out_num"},
    {"src_out_den"},   {"attrs_json"},      {"axis_sec"}};
constexpr SchemaColumn kRegionStatesColumns[] = {{"region_state_id"}, {"state"},     {"start_num"},
                                                 {"start_den"},       {"end_num"},   {"end_den"},
                                                 {"start_sec"},       {"created_at"}};
// Only timeline_json has a start of its own, as script 5 adds it to a table that exists since
// version 1.
constexpr SchemaColumn kUndoLogColumns[] = {{"entry_id"},        {"kind"},         {"origin"},
                                            {"command_json"},    {"inverse_json"}, {"created_at"},
                                            {"timeline_json", 5}};
// The columns keep the default start of 1 although the table arrives with version 2; the table's
// own range is tested first, so they are not looked at before then.
constexpr SchemaColumn kAnnotationsColumns[] = {{"annotation_id"}, {"kind"},    {"anchor_word_id"},
                                                {"end_word_id"},   {"payload"}, {"created_at"}};
constexpr SchemaColumn kConnectedAssetsColumns[] = {
    {"asset_id"}, {"kind"},   {"rel_path"},     {"content_hash"}, {"byte_len"},
    {"width"},    {"height"}, {"duration_num"}, {"duration_den"}, {"added_at"}};

// The order here decides which difference is reported when there are several. clips and placements
// share one column array: their ranges meet at 5, as do those of clip_id and placement_id, so
// version 4 expects clips.clip_id and version 5 placements.placement_id.
constexpr SchemaTable kTables[] = {
    {"meta", 1, 0, kMetaColumns},
    {"sources", 1, 0, kSourcesColumns},
    {"speakers", 1, 0, kSpeakersColumns},
    {"words", 1, 0, kWordsColumns},
    {"non_speech_regions", 1, 0, kNonSpeechColumns},
    {"corrections", 1, 0, kCorrectionsColumns},
    {"tracks", 1, 0, kTracksColumns},
    {"clips", 1, 5, kPlacementColumns},
    {"placements", 5, 0, kPlacementColumns},
    {"region_states", 1, 0, kRegionStatesColumns},
    {"undo_log", 1, 0, kUndoLogColumns},
    {"annotations", 2, 0, kAnnotationsColumns},
    {"connected_assets", 7, 0, kConnectedAssetsColumns},
};

// The range is half open. With since 1 and until 5, as for clips, version 4 is inside and version
// 5 is not; an until of 0 sets no upper end.
bool in_schema_version(int64_t since, int64_t until, int64_t version) {
  return since <= version && (until == 0 || version < until);
}
bool table_in(const SchemaTable& table, int64_t version) {
  return in_schema_version(table.since, table.until, version);
}
// Says nothing about the table, so callers test table_in first.
bool column_in(const SchemaColumn& column, int64_t version) {
  return in_schema_version(column.since, column.until, version);
}

// The map's transparent comparator lets a string_view be looked up without building a std::string.
bool holds_table(const FileSchema& file, const SchemaTable& table) {
  return file.contains(table.name);
}
// A table the file lacks gives false, so the answer needs no earlier holds_table call.
bool holds_column(const FileSchema& file, const SchemaTable& table, const SchemaColumn& column) {
  const auto found = file.find(table.name);
  return found != file.end() && found->second.contains(column.name);
}

// The first table or column of `version` that the file lacks.
std::optional<std::string> first_missing(const FileSchema& file, int64_t version) {
  // Walks the expected names and not the file's, which is why unknown tables and columns in the
  // file never count as a mismatch.
  for (const SchemaTable& table : kTables) {
    if (!table_in(table, version)) continue;
    // Stops at the table itself, so a missing table is not reported as a missing first column.
    if (!holds_table(file, table)) return fmt::format("missing table {}", table.name);
    for (const SchemaColumn& column : table.columns) {
      if (column_in(column, version) && !holds_column(file, table, column)) {
        return fmt::format("missing column {}.{}", table.name, column.name);
      }
    }
  }
  return std::nullopt;
}

// The first table or column that `later` has and `version` has not.
std::optional<std::string> first_added(int64_t version, int64_t later) {
  // Compares two versions of the list without looking at a file; whether the file really has the
  // addition is for schema_mismatch to find out.
  for (const SchemaTable& table : kTables) {
    // Skips what the later version has dropped: from 4 to 5, clips is passed over and the first
    // addition found is the table placements.
    if (!table_in(table, later)) continue;
    if (!table_in(table, version)) return fmt::format("unexpected table {}", table.name);
    for (const SchemaColumn& column : table.columns) {
      // Reached only for tables in both versions. From 3 to 7 this yields sources.voice_track,
      // since sources stands before connected_assets in kTables.
      if (column_in(column, later) && !column_in(column, version)) {
        return fmt::format("unexpected column {}.{}", table.name, column.name);
      }
    }
  }
  // Reached when the versions differ in no name, as from 2 to 3 and from 5 to 6.
  return std::nullopt;
}

}  // namespace

std::optional<std::string> schema_mismatch(const FileSchema& file, int64_t version) {
  // Runs first, so a version 5 file labelled 4 is reported as missing the table clips and not as
  // having an unexpected placements.
  if (auto missing = first_missing(file, version)) return missing;
  // Tries the newest version first and stops above the claimed one. For the newest version itself
  // the loop does not run, so only missing names can be reported.
  for (int64_t later = kSupportedSchemaVersion; later > version; --later) {
    auto added = first_added(version, later);
    // Both conditions are needed. A later version that adds no name gives nothing to report, so a
    // version 6 file labelled 5 passes. And the later schema must be there in full: a version 3
    // file with a stray table called placements lacks sources.voice_track, so it fits none of 4 to
    // 7 and is let be.
    if (added && !first_missing(file, later)) return added;
  }
  return std::nullopt;
}

}  // namespace vc
