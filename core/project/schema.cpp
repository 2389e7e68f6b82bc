#include "core/project/schema.h"

#include <cassert>

namespace vc {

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

std::string_view migration_script(int64_t version) {
  assert(version >= 1 && version <= kSupportedSchemaVersion);
  return kMigrationScripts[static_cast<size_t>(version - 1)];
}

}  // namespace vc
