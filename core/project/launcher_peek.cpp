/*
 * Reads a short description of a project file for the launcher through a read-only SQLite
 * connection. A peek checks the path, takes the file's time, inspects the header bytes, chooses
 * how to open the database and then runs a few queries. Its outcome takes one of three forms: a
 * full record, a degraded record with the name, time and any version read so far, or a failure
 * when the file is missing, unreadable or no project. Helpers pass a PeekStop upwards, and the top
 * function turns it into a degraded record or a failure. The emptiness check reuses the same
 * header and opening steps.
 */
#include "core/project/launcher_peek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/base/regular_file.h"
#include "core/base/unique_fd.h"
#include "core/base/utf8.h"
#include "core/json/node.h"
#include "core/project/launcher_summary.h"
#include "core/project/project.h"
#include "core/project/project_error.h"
#include "core/project/stored_path.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHeaderSize = 100;
// The length is given because the magic ends in a NUL byte, which belongs to the 16 bytes
// compared; without it the view would stop at 15.
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr int kReadOnlyPlainFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
constexpr int kReadOnlyUriFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr std::string_view kReadSummary = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kTableCount =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1";

// The table that holds placements, by its name before and after version 5,
// with the query of the first placed source.
struct PlacementTable {
  std::string_view name;
  std::string_view first_source;
};
// Both queries return the same four columns in the same order as the lowest-source query, because
// one function reads all three by column number.
constexpr std::array<PlacementTable, 2> kPlacementTables = {{
    {"placements",
     "SELECT s.source_id, s.rel_path, s.content_hash, s.probe_json FROM placements c JOIN sources "
     "s ON s.source_id = c.source_id ORDER BY c.placement_id LIMIT 1"},
    {"clips",
     "SELECT s.source_id, s.rel_path, s.content_hash, s.probe_json FROM clips c JOIN sources s ON "
     "s.source_id = c.source_id ORDER BY c.clip_id LIMIT 1"},
}};
constexpr std::string_view kLowestSource =
    "SELECT source_id, rel_path, content_hash, probe_json FROM sources ORDER BY source_id LIMIT 1";

// Checked in this order; each must have no row.
constexpr std::array<std::string_view, 4> kEmptinessChecks = {
    "SELECT NOT EXISTS (SELECT 1 FROM sources)",
    "SELECT NOT EXISTS (SELECT 1 FROM placements)",
    "SELECT NOT EXISTS (SELECT 1 FROM undo_log)",
    "SELECT NOT EXISTS (SELECT 1 FROM connected_assets)",
};

constexpr size_t kMaxFrameHashLength = 128;

// Why a peek stopped early: the file is no project, or the peek is degraded.
struct PeekStop {
  std::optional<PeekDegradation> degraded;  // none: not a project
  std::string query_error;
};

PeekFailed not_a_project_failure() {
  return PeekFailed{PeekFailure::NotAProject, {}};
}

PeekStop not_a_project_stop() {
  return PeekStop{};
}

PeekStop degraded_stop(PeekDegradation reason, std::string text = {}) {
  return PeekStop{reason, std::move(text)};
}

// A busy or locked database, or one that cannot be opened, is still listed as degraded. Only
// SQLite's finding that the file is no database makes it no project. The message is kept just for
// the codes that have no reason of their own.
PeekStop peek_error_reason(const SqliteError& error) {
  switch (error.primary_code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return degraded_stop(PeekDegradation::Busy);
    case SQLITE_CANTOPEN:
      return degraded_stop(PeekDegradation::CantOpen);
    case SQLITE_NOTADB:
      return not_a_project_stop();
    default:
      return degraded_stop(PeekDegradation::QueryFailed, error.message);
  }
}

// A corrupt project counts as no project here, while an SQLite error goes through the same mapping
// as one met directly.
PeekStop project_error_reason(const ProjectError& error) {
  switch (error.kind) {
    case ProjectErrorKind::NotAProject:
    case ProjectErrorKind::Corrupt:
      return not_a_project_stop();
    case ProjectErrorKind::Sqlite:
      return peek_error_reason(SqliteError{error.sqlite_code, error.message});
    default:
      return degraded_stop(PeekDegradation::QueryFailed, error.text());
  }
}

// Appends to the whole name instead of replacing the extension: p.vellumcast becomes
// p.vellumcast-wal, as SQLite names its sidecars.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.native() + std::string(suffix));
}

std::optional<int64_t> unix_millis(const struct timespec& time) {
  // Times before 1970 give none, as do those that overflow. The nanoseconds are cut, not rounded:
  // 1 s and 999999999 ns give 1999.
  if (time.tv_sec < 0) return std::nullopt;
  int64_t millis = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(time.tv_sec), int64_t{1000}, &millis) ||
      __builtin_add_overflow(millis, static_cast<int64_t>(time.tv_nsec / 1000000), &millis)) {
    return std::nullopt;
  }
  return millis;
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The project file's last-write time, or its sidecar's when that is later.
std::optional<int64_t> modified_ms_from(const fs::path& path, const struct stat& facts) {
  struct timespec newest = facts.st_mtim;
  struct stat wal {};
  // In WAL mode recent commits may be in the sidecar alone, leaving the main file's time old. A
  // missing sidecar or a folder of that name leaves the project file's own time in place.
  if (::stat(with_suffix(path, "-wal").c_str(), &wal) == 0 && !S_ISDIR(wal.st_mode) &&
      later(wal.st_mtim, newest)) {
    newest = wal.st_mtim;
  }
  return unix_millis(newest);
}

// How a database file may be opened without writing anything: immutable when
// it was closed cleanly, plainly read-only beside a "-shm" or in rollback mode;
// none when its last writes live only in a "-wal" that no "-shm" indexes.
std::optional<bool> immutable_open(const fs::path& path, SqliteHeader header) {
  std::error_code ignored;
  // Outside WAL mode the sidecars do not matter. With a "-shm" present another connection may be
  // active, so the file must not be declared immutable.
  if (header != SqliteHeader::Wal || fs::is_regular_file(with_suffix(path, "-shm"), ignored)) {
    return false;
  }
  struct stat wal {};
  // An immutable open ignores the "-wal", so one with content would yield stale data; an empty one
  // holds nothing to miss and counts as absent.
  const bool wal_has_bytes = ::stat(with_suffix(path, "-wal").c_str(), &wal) == 0 &&
                             !S_ISDIR(wal.st_mode) && wal.st_size > 0;
  if (wal_has_bytes) return std::nullopt;
  return true;
}

std::string file_stem_text(const fs::path& path) {
  return display_path(path.stem());
}

struct SourceFacts {
  std::string rel_path;
  std::string content_hash;
  std::string probe_json;
};

// The first row of a source query, none when there is none.
std::expected<std::optional<SourceFacts>, PeekStop> first_source_row(SqliteConnection& connection,
                                                                     std::string_view sql) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(peek_error_reason(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(peek_error_reason(row.error()));
  if (!*row) return std::nullopt;
  // Copied into strings because the text SQLite returns lasts only until the statement is stepped
  // again, reset or finalized. Column 0, the id, is not needed.
  return SourceFacts{std::string(statement->column_text(1)), std::string(statement->column_text(2)),
                     std::string(statement->column_text(3))};
}

// The source of the first placement, in the table of either name, else the
// lowest source id.
std::expected<std::optional<SourceFacts>, PeekStop> first_source(SqliteConnection& connection) {
  for (const PlacementTable& table : kPlacementTables) {
    auto statement = connection.prepare_cached(kTableCount);
    if (!statement) return std::unexpected(peek_error_reason(statement.error()));
    if (auto bound = statement->bind(1, table.name); !bound) {
      return std::unexpected(peek_error_reason(bound.error()));
    }
    auto row = statement->step();
    if (!row) return std::unexpected(peek_error_reason(row.error()));
    // A table that does not exist leads on to the other name. Asking first keeps a missing table
    // from turning into a query error that would degrade the peek.
    if (!*row || statement->column_int64(0) == 0) continue;
    auto placed = first_source_row(connection, table.first_source);
    // Returns an error as well as a found row. An existing table without a placed source ends the
    // loop, and the lowest source id is used instead.
    if (!placed || *placed) return placed;
    break;
  }
  return first_source_row(connection, kLowestSource);
}

void fill_source(ProjectPeek& peek, const fs::path& project_path, const SourceFacts& source,
                 const std::optional<LauncherSummary>& summary) {
  peek.source_duration_micros = probe_duration_micros(source.probe_json);
  peek.has_video = probe_flag(source.probe_json, "has_video");
  peek.has_audio = probe_flag(source.probe_json, "has_audio");
  int64_t start = 0;
  // The summary's start position applies to the source it was written for. If the hashes differ,
  // the frame is taken from the start of the file; a negative position also becomes 0.
  if (summary && summary->source_content_hash == source.content_hash) {
    start = std::max<int64_t>(summary->first_clip_source_start_micros, 0);
  }
  peek.frame = LauncherFrameRef{
      source.content_hash,
      display_path(resolve_stored_path(project_directory(project_path), source.rel_path)), start};
}

// Fills the record from the read-only connection.
std::expected<void, PeekStop> peek_project(SqliteConnection& connection,
                                           const fs::path& project_path, ProjectPeek& peek) {
  auto version = read_schema_version(connection);
  if (!version) return std::unexpected(project_error_reason(version.error()));
  if (*version <= 0) return std::unexpected(not_a_project_stop());
  // Stored before the check for a newer schema, so that the degraded record can still report the
  // version.
  peek.schema_version = *version;
  if (*version > kSupportedSchemaVersion) {
    return std::unexpected(degraded_stop(PeekDegradation::NewerSchema));
  }

  auto text = query_optional_text(connection, kReadSummary, "launcher_summary");
  if (!text) return std::unexpected(peek_error_reason(text.error()));
  std::optional<LauncherSummary> summary;
  if (*text) summary = launcher_summary_from_json_text(**text);

  // Runs before the summary fields are copied, so a failed query leaves them unset.
  auto source = first_source(connection);
  if (!source) return std::unexpected(std::move(source.error()));
  if (summary) {
    peek.opening_words = summary->opening_words;
    peek.output_duration_micros = summary->output_duration_micros;
    peek.first_clip_duration_micros = summary->first_clip_duration_micros;
  }
  // A project without sources is still a successful peek, just without a frame, a source duration
  // or media flags.
  if (*source) fill_source(peek, project_path, **source, summary);
  return {};
}

// A number of seconds from a decimal text; none for anything else.
std::optional<double> decimal_seconds(std::string_view text) {
  double value = 0;
  // The whole text must be consumed: "12.5" passes, while "12.5s" and " 12.5" give none.
  // from_chars does not depend on the locale, so the decimal point is a dot everywhere.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> duration_seconds(const Value& duration) {
  switch (duration.kind()) {
    case NodeKind::Unsigned:
      return static_cast<double>(duration.as_unsigned());
    case NodeKind::Signed:
      return static_cast<double>(duration.as_signed());
    case NodeKind::Double:
      return duration.as_double();
    case NodeKind::String: {
      const std::string_view text = duration.as_string();
      // Text may be a plain decimal or a fraction: "90/4" splits into 90 and 4 and gives 22.5
      // seconds.
      const size_t slash = text.find('/');
      if (slash == std::string_view::npos) return decimal_seconds(text);
      const std::optional<double> num = decimal_seconds(text.substr(0, slash));
      const std::optional<double> den = decimal_seconds(text.substr(slash + 1));
      // Written as a negated comparison so that a NaN denominator is refused along with zero and
      // negative ones.
      if (!num || !den || !(*den > 0)) return std::nullopt;
      return *num / *den;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Value> parsed_object(std::string_view probe_json) {
  auto document = parse_value(probe_json);
  if (!document || !document->is_object()) return std::nullopt;
  return std::move(*document);
}

}  // namespace

std::optional<int64_t> project_modified_ms(const fs::path& path) {
  // c_str would end at an embedded NUL and the time of a different file would be read.
  if (nul_byte_refusal("path", path)) return std::nullopt;
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return modified_ms_from(path, facts);
}

LauncherPeekResult peek_project_for_launcher(const fs::path& path) {
  if (nul_byte_refusal("path", path)) return std::unexpected(not_a_project_failure());
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) {
    // A missing file gets its own failure so that it can be told from a read error. Other codes,
    // such as a path that runs through a regular file, are reported as Io.
    if (errno == ENOENT)
      return std::unexpected(PeekFailed{PeekFailure::NotFound, display_path(path)});
    return std::unexpected(
        PeekFailed{PeekFailure::Io, io_error_from_errno("read", path, errno).message});
  }
  // A folder, and anything else that is no regular file (a pipe would block the read).
  if (!S_ISREG(facts.st_mode)) return std::unexpected(not_a_project_failure());

  // Name and time come from the file system before the database is touched, so they are there even
  // when the rest fails.
  ProjectPeek peek;
  peek.name = file_stem_text(path);
  peek.modified_ms = modified_ms_from(path, facts);

  auto header = has_sqlite_header(path);
  if (!header) return std::unexpected(PeekFailed{PeekFailure::Io, header.error().message});
  if (*header == SqliteHeader::NotSqlite) {
    return std::unexpected(not_a_project_failure());
  }

  const std::optional<bool> immutable = immutable_open(path, *header);
  // Not a failure: the project is returned as a degraded record, because reading it without its
  // "-wal" would show old content.
  if (!immutable) {
    peek.degraded = PeekDegradation::CantOpen;
    return peek;
  }

  PeekStop stop;
  auto connection = open_project_read_only(path, *immutable);
  if (connection) {
    auto peeked = peek_project(*connection, path, peek);
    if (peeked) return peek;
    stop = std::move(peeked.error());
  } else {
    stop = peek_error_reason(connection.error());
  }
  // A stop without a reason means no project, whether it came from opening the file or from a
  // query.
  if (!stop.degraded) return std::unexpected(not_a_project_failure());
  // A fresh record takes over just the name, time and version, so nothing half-filled gets
  // through.
  ProjectPeek degraded;
  degraded.name = std::move(peek.name);
  degraded.modified_ms = peek.modified_ms;
  degraded.schema_version = peek.schema_version;
  degraded.degraded = stop.degraded;
  degraded.query_error = std::move(stop.query_error);
  return degraded;
}

std::expected<SqliteHeader, IoError> has_sqlite_header(const fs::path& path) {
  if (auto refused = nul_byte_refusal("path", path)) return std::unexpected(IoError{0, *refused});
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const UniqueFd fd = std::move(*opened);
  std::array<char, kHeaderSize> header{};
  size_t filled = 0;
  // A read may return fewer bytes than asked for or be interrupted by a signal, so it repeats
  // until 100 bytes are in or the file ends.
  while (filled < header.size()) {
    const ssize_t got = ::read(fd.get(), header.data() + filled, header.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(io_error_from_errno("read", path, errno));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  // A file shorter than the header, an empty one included, is reported as not SQLite and not as an
  // error.
  if (filled < header.size()) return SqliteHeader::NotSqlite;
  if (std::string_view(header.data(), kSqliteMagic.size()) != kSqliteMagic) {
    return SqliteHeader::NotSqlite;
  }
  // In SQLite's format these two bytes are the write and read versions, and 2 in both marks WAL
  // mode.
  return header[18] == 2 && header[19] == 2 ? SqliteHeader::Wal : SqliteHeader::RollbackJournal;
}

std::optional<std::string> read_only_project_uri(const fs::path& path, bool immutable) {
  const std::string& native = path.native();
  // Without valid UTF-8 no URI is made, and the caller opens the file by its plain name.
  if (!is_valid_utf8(native)) return std::nullopt;
  std::string uri = "file:";
  // Only a path starting "//" needs its authority kept empty; on Linux
  // backslashes are name characters and stay as they are.
  if (native.starts_with("//")) uri += "//";
  // These three characters have a meaning in a URI: "#" and "?" would end the path, and "%41"
  // would be read as "A". So /l/a#1?.vellumcast becomes file:/l/a%231%3f.vellumcast before the
  // query is added.
  for (char c : native) {
    switch (c) {
      case '#':
        uri += "%23";
        break;
      case '%':
        uri += "%25";
        break;
      case '?':
        uri += "%3f";
        break;
      default:
        uri += c;
    }
  }
  // immutable=1 tells SQLite that the file cannot change, so it takes no locks and looks for no
  // sidecars. It must be passed only when immutable_open has returned true.
  uri += immutable ? "?mode=ro&immutable=1" : "?mode=ro";
  return uri;
}

SqliteResult<SqliteConnection> open_project_read_only(const fs::path& path, bool immutable) {
  const std::optional<std::string> uri = read_only_project_uri(path, immutable);
  // Both branches are existing strings, so the reference copies nothing and stays valid as long as
  // uri and path do.
  const std::string& name = uri ? *uri : path.native();
  // SQLite takes the name as a C string, so a NUL would make it open a shorter path.
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(SqliteError{SQLITE_CANTOPEN, "path contains a NUL byte"});
  }
  auto connection = SqliteConnection::open(name, uri ? kReadOnlyUriFlags : kReadOnlyPlainFlags);
  if (!connection) return connection;
  // With no waiting time a locked database fails at once, and the peek reports it as busy instead
  // of holding up its worker.
  sqlite3_busy_timeout(connection->handle(), 0);
  return connection;
}

std::optional<int64_t> probe_duration_micros(std::string_view probe_json) {
  const std::optional<Value> probe = parsed_object(probe_json);
  if (!probe) return std::nullopt;
  // The integer field is preferred as it needs no rounding. If it is missing, of another kind or
  // too large for int64, the duration in seconds is tried.
  if (const Value* micros = probe->find("duration_micros")) {
    if (micros->kind() == NodeKind::Signed) return micros->as_signed();
    if (micros->kind() == NodeKind::Unsigned &&
        micros->as_unsigned() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(micros->as_unsigned());
    }
  }
  const Value* duration = probe->find("duration");
  if (duration == nullptr) return std::nullopt;
  const std::optional<double> seconds = duration_seconds(*duration);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
  // Seconds become whole microseconds: 1.5 gives 1500000, and the text "90/4" gives 22500000.
  const double micros = std::round(*seconds * 1e6);
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  // The test includes equality because 2^63 is itself one past the largest int64, and converting
  // such a double would be undefined.
  if (micros >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(micros);
}

std::optional<bool> probe_flag(std::string_view probe_json, std::string_view key) {
  const std::optional<Value> probe = parsed_object(probe_json);
  if (!probe) return std::nullopt;
  const Value* flag = probe->find(key);
  // Only a JSON boolean counts; a missing key, 1 or "true" gives none, which stays distinct from
  // false.
  if (flag == nullptr || flag->kind() != NodeKind::Boolean) return std::nullopt;
  return flag->as_bool();
}

// True needs all four checks to succeed. False covers both a project with content and a file that
// could not be examined, so it does not prove that there is content.
bool table_is_empty(const fs::path& path) {
  std::error_code error;
  if (nul_byte_refusal("path", path) || !fs::is_regular_file(path, error)) return false;
  auto header = has_sqlite_header(path);
  if (!header || *header == SqliteHeader::NotSqlite) return false;
  const std::optional<bool> immutable = immutable_open(path, *header);
  if (!immutable) return false;
  auto connection = open_project_read_only(path, *immutable);
  if (!connection) return false;
  for (std::string_view sql : kEmptinessChecks) {
    auto empty = query_int64(*connection, sql);
    // A query on a table the file does not have fails and also gives false, so a database with a
    // clips table and no placements table is not called empty.
    if (!empty || *empty == 0) return false;
  }
  return true;
}

std::optional<LauncherFrameKey> launcher_frame_key(std::string_view content_hash,
                                                   int64_t start_micros) {
  // One to 128 lower-case hex digits: "ab12" passes, while "AB12" and an empty hash are refused.
  const bool hash_ok = !content_hash.empty() && content_hash.size() <= kMaxFrameHashLength &&
                       std::ranges::all_of(content_hash, [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
  if (!hash_ok || start_micros < 0) return std::nullopt;
  // The negative case has been turned away above, so the conversion to unsigned keeps the value.
  return LauncherFrameKey{std::string(content_hash), static_cast<uint64_t>(start_micros)};
}

}  // namespace vc
