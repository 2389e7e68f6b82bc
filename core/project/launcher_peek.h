// What the launcher lists of the projects: one entry per project file, and
// the outcome of peeking one closed project (why a peek failed, or why it
// succeeded only in part).
//
// A peek is strictly read-only: it never writes the file or its sidecars, never
// waits behind a session that holds the file, and runs no migration. A project
// closed cleanly (no "-shm", no or an empty "-wal") opens immutable, so SQLite
// creates no shared-memory file; one with a "-shm" opens plainly read-only; one
// with a non-empty "-wal" and no "-shm" is not opened at all (cantOpen).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/io_error.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/project/sqlite.h"

namespace vc {

enum class PeekFailure : uint8_t { NotFound, NotAProject, Io };
enum class PeekDegradation : uint8_t { Busy, CantOpen, NewerSchema, QueryFailed };

constexpr auto json_choice(ChoiceTag<PeekFailure>) {
  return choice<PeekFailure>("notFound", "notAProject", "io");
}
constexpr auto json_choice(ChoiceTag<PeekDegradation>) {
  return choice<PeekDegradation>("busy", "cantOpen", "newerSchema", "queryFailed");
}

// One project card before its peek arrives.
struct LauncherEntry {
  std::string path;
  std::string name;  // the file's stem
  bool in_library = false;
  bool available = false;              // the file exists
  std::optional<int64_t> modified_ms;  // since 1970-01-01 UTC; none when unreadable
  bool operator==(const LauncherEntry&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<LauncherEntry>) {
  return record<LauncherEntry>("LauncherEntry", field("path", &LauncherEntry::path),
                               field("name", &LauncherEntry::name),
                               field("in_library", &LauncherEntry::in_library),
                               field("available", &LauncherEntry::available),
                               field("modified_ms", &LauncherEntry::modified_ms));
}

// The frame a launcher card shows.
struct LauncherFrameRef {
  std::string content_hash;
  std::string source_path;
  int64_t start_micros = 0;
  bool operator==(const LauncherFrameRef&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<LauncherFrameRef>) {
  return record<LauncherFrameRef>("LauncherFrameRef",
                                  field("content_hash", &LauncherFrameRef::content_hash),
                                  field("source_path", &LauncherFrameRef::source_path),
                                  field("start_micros", &LauncherFrameRef::start_micros));
}

// What the launcher shows of one closed project; what the peek could not read
// is absent.
struct ProjectPeek {
  std::string name;
  std::optional<int64_t> modified_ms;  // since 1970-01-01 UTC
  std::optional<int64_t> schema_version;
  std::optional<std::string> opening_words;
  std::optional<int64_t> output_duration_micros;
  std::optional<int64_t> first_clip_duration_micros;
  std::optional<int64_t> source_duration_micros;
  std::optional<bool> has_video;
  std::optional<bool> has_audio;
  std::optional<LauncherFrameRef> frame;
  std::optional<PeekDegradation> degraded;  // a peek that succeeded only in part
  std::string query_error;                  // queryFailed: the error's text (not on the wire)
  bool operator==(const ProjectPeek&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<ProjectPeek>) {
  return record<ProjectPeek>(
      "ProjectPeek", field("name", &ProjectPeek::name),
      field("modified_ms", &ProjectPeek::modified_ms),
      field("schema_version", &ProjectPeek::schema_version),
      field("opening_words", &ProjectPeek::opening_words),
      field("output_duration_micros", &ProjectPeek::output_duration_micros),
      field("first_clip_duration_micros", &ProjectPeek::first_clip_duration_micros),
      field("source_duration_micros", &ProjectPeek::source_duration_micros),
      field("has_video", &ProjectPeek::has_video), field("has_audio", &ProjectPeek::has_audio),
      field("frame", &ProjectPeek::frame), field("degraded", &ProjectPeek::degraded));
}

// A file that could not be peeked at all.
struct PeekFailed {
  PeekFailure kind = PeekFailure::NotAProject;
  std::string detail;  // NotFound: the path; Io: the error's text
  bool operator==(const PeekFailed&) const = default;
};

using LauncherPeekResult = std::expected<ProjectPeek, PeekFailed>;

// Opens the file read-only at most once and closes it again.
[[nodiscard]] LauncherPeekResult peek_project_for_launcher(const std::filesystem::path& path);

enum class SqliteHeader : uint8_t { Wal, RollbackJournal, NotSqlite };

// From the first 100 bytes: "SQLite format 3\0", WAL when the write and read
// versions (bytes 18 and 19) are both 2. A shorter file is NotSqlite.
[[nodiscard]] std::expected<SqliteHeader, IoError> has_sqlite_header(
    const std::filesystem::path& path);

// "file:" and the path with "#", "%" and "?" escaped, then "?mode=ro" or
// "?mode=ro&immutable=1"; none for a path that is not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_only_project_uri(const std::filesystem::path& path,
                                                               bool immutable);

// Read-only with no mutex, through the URI when the path has one (else as a
// plain name, never immutable); a busy timeout of 0, so a locked file fails at
// once.
[[nodiscard]] SqliteResult<SqliteConnection> open_project_read_only(
    const std::filesystem::path& path, bool immutable);

// Facts of a source's probe_json; none when the text does not parse or the
// value is not there. The duration is "duration_micros" when it is an i64, else
// "duration" in seconds (a number, "a/b" or a decimal text; finite and not
// negative) rounded to whole microseconds, saturating.
[[nodiscard]] std::optional<int64_t> probe_duration_micros(std::string_view probe_json);
// The boolean under the key ("has_video", "has_audio").
[[nodiscard]] std::optional<bool> probe_flag(std::string_view probe_json, std::string_view key);

// Whether the project has no source, placement, undo entry or connected asset;
// false when the file cannot be opened. Opens the file the peek's way, so it
// never writes.
[[nodiscard]] bool table_is_empty(const std::filesystem::path& path);

struct LauncherFrameKey {
  std::string content_hash;
  uint64_t start_micros = 0;
  bool operator==(const LauncherFrameKey&) const = default;
};

// A hash of 1 to 128 characters 0-9a-f and a start that is not negative.
[[nodiscard]] std::optional<LauncherFrameKey> launcher_frame_key(std::string_view content_hash,
                                                                 int64_t start_micros);

// The later of the file's and its "-wal" sidecar's last-write times (a sidecar
// that is a folder does not count), in milliseconds since 1970; none when the
// file cannot be read, before 1970 or on overflow.
[[nodiscard]] std::optional<int64_t> project_modified_ms(const std::filesystem::path& path);

}  // namespace vc
