#include "core/project/project.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "core/project/meta.h"
#include "core/project/meta_text.h"

namespace vc {
namespace {

// The first statement that reads the file: a file that is not a database fails
// here with SQLITE_NOTADB. This system creates no trigger and no view, so a
// schema holding one was made by something else and is not run. SQLite makes
// each object from its sql text, whatever its type column says (a trigger
// typed as a blob still fires), so only the texts SQLite itself writes for a
// table or an index pass, under the type that matches them.
[[nodiscard]] std::expected<void, ProjectError> refuse_foreign_schema_objects(
    SqliteConnection& connection) {
  auto statement = connection.prepare_cached(
      "SELECT CAST(type AS TEXT), name FROM sqlite_master WHERE NOT ("
      "(type = 'table' AND sql GLOB 'CREATE TABLE *') OR "
      "(type = 'index' AND (sql IS NULL OR sql GLOB 'CREATE INDEX *' "
      "OR sql GLOB 'CREATE UNIQUE INDEX *'))) ORDER BY type, name LIMIT 1");
  if (!statement) {
    if (statement.error().primary_code() == SQLITE_NOTADB) return std::unexpected(not_a_project());
    return std::unexpected(statement.error());
  }
  auto row = statement->step();
  if (!row) {
    if (row.error().primary_code() == SQLITE_NOTADB) return std::unexpected(not_a_project());
    return std::unexpected(row.error());
  }
  if (!*row) return {};
  return std::unexpected(
      project_corrupt(fmt::format("project schema holds an unexpected {}: {}",
                                  statement->column_text(0), statement->column_text(1))));
}

// SQLite meets a damaged page as SQLITE_CORRUPT: the file is damaged, which is
// not a storage failure of this machine.
[[nodiscard]] ProjectError project_damaged(std::string_view detail) {
  return project_corrupt(fmt::format("project file is damaged: {}", detail));
}
[[nodiscard]] ProjectError refusal_of(ProjectError error) {
  if (error.kind == ProjectErrorKind::Sqlite && (error.sqlite_code & 0xFF) == SQLITE_CORRUPT) {
    return project_damaged(error.message);
  }
  return error;
}

// Whether migrations may run on a file at this version: not a newer schema, and
// not another program's database (tables but no meta table). Nothing is written.
[[nodiscard]] std::expected<void, ProjectError> check_schema_version(SqliteConnection& connection,
                                                                     int64_t version) {
  if (version > kSupportedSchemaVersion) {
    return std::unexpected(newer_schema(version, kSupportedSchemaVersion));
  }
  if (version < 0) {
    return std::unexpected(project_corrupt(fmt::format("schema_version is negative: {}", version)));
  }
  if (version > 0) return {};
  auto tables = query_int64(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  if (!tables) return std::unexpected(tables.error());
  if (*tables > 0) return std::unexpected(not_a_project());
  return {};
}

// Every table's columns, generated ones included.
[[nodiscard]] SqliteResult<FileSchema> read_file_schema(SqliteConnection& connection) {
  auto statement = connection.prepare_cached(
      "SELECT m.name, x.name FROM sqlite_master AS m, pragma_table_xinfo(m.name) AS x "
      "WHERE m.type = 'table'");
  if (!statement) return std::unexpected(statement.error());
  FileSchema schema;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return schema;
    schema[std::string(statement->column_text(0))].emplace(statement->column_text(1));
  }
}

// A file at version 1 to 7 must hold that version's schema: a migration run on
// anything else would write into a file that is then refused.
[[nodiscard]] std::expected<void, ProjectError> check_schema_matches(SqliteConnection& connection,
                                                                     int64_t version) {
  if (version < 1) return {};
  auto schema = read_file_schema(connection);
  if (!schema) return std::unexpected(schema.error());
  if (auto mismatch = schema_mismatch(*schema, version)) {
    return std::unexpected(project_corrupt(
        fmt::format("project schema does not match version {}: {}", version, *mismatch)));
  }
  return {};
}

// Whether the open rewrites the file: a migration, or the switch to WAL, which
// rewrites the header of a file in another journal mode. A current file in WAL
// mode only gets its app version written.
[[nodiscard]] SqliteResult<bool> migrates_or_switches_journal(SqliteConnection& connection,
                                                              int64_t version) {
  if (version < kSupportedSchemaVersion) return true;
  auto mode = query_text(connection, "PRAGMA main.journal_mode");
  if (!mode) return std::unexpected(mode.error());
  return *mode != "wal";
}

// Every page must read as SQLite wrote it: a damaged first page can read as an
// empty database that the migrations would fill, and a damaged table fails
// only the statement that meets it. quick_check reads each page once and
// writes nothing; its answer is "ok" or the first fault after a heading line.
// It checks the main database only: once the temp database has been read, the
// switch to WAL and the checkpoint before a migration fail as "database table
// is locked".
[[nodiscard]] std::expected<void, ProjectError> check_pages(SqliteConnection& connection) {
  auto verdict = query_text(connection, "PRAGMA main.quick_check(1)");
  if (!verdict) return std::unexpected(verdict.error());
  if (*verdict == "ok") return {};
  const size_t heading_end = verdict->rfind('\n');
  return std::unexpected(project_damaged(heading_end == std::string::npos
                                             ? std::string_view(*verdict)
                                             : std::string_view(*verdict).substr(heading_end + 1)));
}

// The check's own SQL is sound, so an error it meets (a reference to a column
// that is no key, "foreign key mismatch") comes from the file's schema.
[[nodiscard]] std::expected<void, ProjectError> check_foreign_keys(SqliteConnection& connection) {
  auto violations = count_foreign_key_violations(connection);
  if (!violations && violations.error().primary_code() == SQLITE_ERROR) {
    return std::unexpected(
        project_corrupt(fmt::format("foreign-key check failed: {}", violations.error().message)));
  }
  if (!violations) return std::unexpected(violations.error());
  if (*violations > 0) {
    return std::unexpected(
        project_corrupt(fmt::format("{} foreign-key violation(s) after migration", *violations)));
  }
  return {};
}

// Everything that can refuse the file, before its first write (switching to
// WAL already writes the header), so that a refused file is left as it was;
// the schema version.
[[nodiscard]] std::expected<int64_t, ProjectError> check_before_writing(
    SqliteConnection& connection) {
  if (auto refused = refuse_foreign_schema_objects(connection); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  auto version = read_schema_version(connection);
  if (!version) return std::unexpected(std::move(version.error()));
  if (auto refused = check_schema_version(connection, *version); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  if (auto refused = check_schema_matches(connection, *version); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  auto rewrites = migrates_or_switches_journal(connection, *version);
  if (!rewrites) return std::unexpected(rewrites.error());
  if (*rewrites) {
    if (auto refused = check_pages(connection); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
  }
  // The migrations move rows between tables but make no reference dangle, so
  // the check on the file as found holds for the migrated one.
  if (auto refused = check_foreign_keys(connection); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  return *version;
}

[[nodiscard]] std::expected<void, ProjectError> enable_wal(SqliteConnection& connection) {
  auto mode = query_text(connection, "PRAGMA journal_mode = WAL");
  if (!mode) {
    if (mode.error().primary_code() == SQLITE_NOTADB) return std::unexpected(not_a_project());
    return std::unexpected(mode.error());
  }
  if (*mode != "wal") {
    return std::unexpected(project_corrupt("could not enable WAL journal mode, got " + *mode));
  }
  return {};
}

[[nodiscard]] std::expected<void, ProjectError> apply_migration(SqliteConnection& connection,
                                                                int64_t version) {
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto ran = connection.execute_batch(migration_script(version)); !ran) {
    return std::unexpected(ran.error());
  }
  if (auto written = set_meta_value(connection, meta_key_name(MetaKey::SchemaVersion),
                                    std::to_string(version));
      !written) {
    return written;
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

// SQLite's text for a file it cannot open ("unable to open database file")
// names neither the file nor the cause; the system's reason does.
[[nodiscard]] std::expected<SqliteConnection, ProjectError> open_connection(
    const std::filesystem::path& path) {
  auto connection = SqliteConnection::open(path, kProjectOpenFlags);
  if (!connection) {
    const SqliteError& error = connection.error();
    if (error.primary_code() == SQLITE_CANTOPEN && error.system_errno != 0) {
      return std::unexpected(cannot_open_project_file("open", path, error.system_errno));
    }
    return std::unexpected(error);
  }
  return std::move(*connection);
}

// The empty file SQLite then opens as a new database. Made here, so that a
// failure carries the system's reason and an existing file is never taken over.
[[nodiscard]] std::expected<void, ProjectError> create_empty_file(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(project_already_exists(path));
    return std::unexpected(cannot_open_project_file("create", path, errno));
  }
  ::close(fd);
  return {};
}

// A project is a regular file: a folder is none, and opening a pipe or a
// device would block or read what is not a file at all.
[[nodiscard]] std::expected<void, ProjectError> check_project_file(
    const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(project_not_found(path));
    return std::unexpected(cannot_open_project_file("open", path, errno));
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(not_a_project());
  return {};
}

[[nodiscard]] std::expected<Project, ProjectError> open_locked(const std::filesystem::path& path) {
  auto lock = ProjectLock::take(path);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto connection = open_connection(path);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return init_project_connection(std::move(*lock), std::move(*connection), path);
}

}  // namespace

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

bool exists_on_disk(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::status(path, error);
  return !error;
}

std::expected<Project, ProjectError> create_project(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(io_error("path contains a NUL byte"));
  if (path.empty()) return std::unexpected(io_error("project path is empty"));
  if (exists_on_disk(path)) return std::unexpected(project_already_exists(path));
  if (auto made = create_empty_file(path); !made) return std::unexpected(std::move(made.error()));
  auto project = open_locked(path);
  if (!project) {
    std::error_code ignored;  // the empty file was this call's own
    std::filesystem::remove(path, ignored);
    return project;
  }
  if (auto written = set_meta_value(project->connection(),
                                    meta_key_name(MetaKey::CreatedAppVersion), kAppVersion);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  return project;
}

std::expected<Project, ProjectError> open_project(const std::filesystem::path& path) {
  if (holds_nul(path) || path.empty()) return std::unexpected(project_not_found(path));
  if (auto checked = check_project_file(path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return open_locked(path);
}

std::expected<Project, ProjectError> init_project_connection(ProjectLock lock,
                                                             SqliteConnection connection,
                                                             const std::filesystem::path& path) {
  // The file is outside input: no SQL may corrupt it on purpose. The schema stays
  // trusted, since its own CHECKs call json_valid, which SQLite 3.40 does not mark
  // innocuous; a schema with triggers or views, where SQL of the file's maker
  // would run, is refused below.
  if (auto set = connection.set_config(SQLITE_DBCONFIG_DEFENSIVE, true); !set) {
    return std::unexpected(set.error());
  }
  auto version = check_before_writing(connection);
  if (!version) return std::unexpected(refusal_of(std::move(version.error())));

  if (auto wal = enable_wal(connection); !wal) return std::unexpected(std::move(wal.error()));
  if (auto set = connection.execute_batch("PRAGMA synchronous = NORMAL"); !set) {
    return std::unexpected(set.error());
  }
  if (auto backup = backup_before_migrate(connection, path, *version); !backup) {
    return std::unexpected(std::move(backup.error()));
  }
  if (auto migrated = migrate_project_schema(connection); !migrated) {
    return std::unexpected(std::move(migrated.error()));
  }
  if (auto set = set_foreign_keys(connection, true); !set) return std::unexpected(set.error());
  if (auto fixed = fix_legacy_burn_in_setting(connection); !fixed) {
    return std::unexpected(fixed.error());
  }
  if (auto written = set_meta_value(connection, meta_key_name(MetaKey::AppVersion), kAppVersion);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  return Project(std::move(lock), path, std::move(connection));
}

std::expected<int64_t, ProjectError> read_schema_version(SqliteConnection& connection) {
  auto meta_tables = query_int64(
      connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  if (!meta_tables) return std::unexpected(meta_tables.error());
  if (*meta_tables <= 0) return 0;
  // Any failure here (no row, a value that is not text, a database error) means
  // the bookkeeping is damaged; SQLite's own error is not the user's concern.
  auto text = get_meta_value(connection, meta_key_name(MetaKey::SchemaVersion));
  if (!text || !*text) return std::unexpected(project_corrupt("meta table has no schema_version"));
  auto version = parse_integer_text(**text);
  if (!version) {
    return std::unexpected(project_corrupt("schema_version is not an integer: " + **text));
  }
  return *version;
}

std::expected<std::optional<std::filesystem::path>, ProjectError> backup_before_migrate(
    SqliteConnection& connection, const std::filesystem::path& path, int64_t version) {
  if (version < 1 || version >= kSupportedSchemaVersion) return std::nullopt;
  if (auto checkpoint = connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); !checkpoint) {
    return std::unexpected(checkpoint.error());
  }
  std::filesystem::path backup = path;
  backup += fmt::format(".bak-v{}", version);
  std::error_code error;
  std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return std::unexpected(io_error(io_error_from_errno("copy", path, error.value())));
  return backup;
}

std::expected<void, ProjectError> migrate_project_schema(SqliteConnection& connection) {
  if (auto set = set_foreign_keys(connection, false); !set) return std::unexpected(set.error());
  auto version = read_schema_version(connection);
  if (!version) return std::unexpected(std::move(version.error()));
  if (auto refused = check_schema_version(connection, *version); !refused) return refused;
  for (int64_t next = *version + 1; next <= kSupportedSchemaVersion; ++next) {
    if (auto applied = apply_migration(connection, next); !applied) return applied;
  }
  return {};
}

SqliteResult<void> set_foreign_keys(SqliteConnection& connection, bool on) {
  return connection.execute_batch(on ? "PRAGMA foreign_keys = 1" : "PRAGMA foreign_keys = 0");
}

SqliteResult<int64_t> count_foreign_key_violations(SqliteConnection& connection) {
  return query_int64(connection, "SELECT count(*) FROM pragma_foreign_key_check()");
}

SqliteResult<void> fix_legacy_burn_in_setting(SqliteConnection& connection) {
  return connection.execute_batch(
      R"(UPDATE meta SET value = '{"mode":"off"}' WHERE key = 'burn_in_setting' AND value = '{"mode":"auto"}')");
}

}  // namespace vc
