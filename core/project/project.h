// The open project file: one SQLite database (.vellumcast, with its -wal and -shm
// files beside it), created or opened, brought to the current schema, and held
// with one connection in WAL mode, synchronous NORMAL and foreign keys on.
//
// A project file is outside input. Before anything is written to it, the file
// must read as a database whose schema holds no trigger or view (this system
// makes none), its schema version must be one this build knows and its tables
// those of that version, no reference may dangle, and, when the open would
// migrate it or switch its journal mode, every page must read sound; a file
// that is refused is left exactly as it was. Its connection runs defensive.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/project/app_version.h"
#include "core/project/project_error.h"
#include "core/project/project_lock.h"
#include "core/project/schema.h"
#include "core/project/sqlite.h"

namespace vc {

// Read-write and created when missing; no URI names (a file called
// "file:x?mode=memory" is that file) and no per-connection mutex: the
// connection is only used under the dispatcher's lock.
inline constexpr int kProjectOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

class Project {
 public:
  // The path exactly as the caller gave it: the project folder, which stored
  // media paths are relative to, is taken from it.
  const std::filesystem::path& path() const { return path_; }
  SqliteConnection& connection() { return connection_; }

 private:
  friend std::expected<Project, ProjectError> init_project_connection(
      ProjectLock lock, SqliteConnection connection, const std::filesystem::path& path);
  Project(ProjectLock lock, std::filesystem::path path, SqliteConnection connection)
      : lock_(std::move(lock)), path_(std::move(path)), connection_(std::move(connection)) {}

  ProjectLock lock_;  // let go after the connection has closed
  std::filesystem::path path_;
  SqliteConnection connection_;
};

// A path with a NUL byte would be cut short by the system and name another file.
[[nodiscard]] bool holds_nul(const std::filesystem::path& path);
// Whether the path's metadata can be read (following links).
[[nodiscard]] bool exists_on_disk(const std::filesystem::path& path);

// A new, empty project at the path, which must not exist (a folder counts). A
// file that cannot be made is Io "cannot create project file <name>: <reason>".
[[nodiscard]] std::expected<Project, ProjectError> create_project(
    const std::filesystem::path& path);

// An existing project file, upgraded when its schema is older than 7 (after a
// copy at "<path>.bak-v<old version>"). Nothing is created when nothing is there;
// anything but a regular file (a folder, a pipe, a device) is not a project. A
// file that cannot be opened is Io "cannot open project file <name>: <reason>".
[[nodiscard]] std::expected<Project, ProjectError> open_project(const std::filesystem::path& path);

// Either of them refuses a project another session holds (ProjectLock).

// What create and open end in: check (the foreign keys included), switch to
// WAL, back up, migrate, repair the legacy burn-in value, record the app version.
// The connection is closed on failure.
[[nodiscard]] std::expected<Project, ProjectError> init_project_connection(
    ProjectLock lock, SqliteConnection connection, const std::filesystem::path& path);

// The stored schema_version, or 0 when the database has no meta table.
[[nodiscard]] std::expected<int64_t, ProjectError> read_schema_version(
    SqliteConnection& connection);

// For a version of 1 to 6: the WAL is checkpointed and the main file copied to
// "<path>.bak-v<version>" (replacing a file of that name); its path. Otherwise none.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, ProjectError>
backup_before_migrate(SqliteConnection& connection, const std::filesystem::path& path,
                      int64_t version);

// Runs the pending migration scripts, each in its own transaction with the
// version write; foreign keys stay off while they run. A failure leaves the file
// at the last version that committed.
[[nodiscard]] std::expected<void, ProjectError> migrate_project_schema(
    SqliteConnection& connection);

[[nodiscard]] SqliteResult<void> set_foreign_keys(SqliteConnection& connection, bool on);
[[nodiscard]] SqliteResult<int64_t> count_foreign_key_violations(SqliteConnection& connection);
// A burn-in setting stored by older builds as {"mode":"auto"} means off.
[[nodiscard]] SqliteResult<void> fix_legacy_burn_in_setting(SqliteConnection& connection);

}  // namespace vc
