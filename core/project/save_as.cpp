/*
 * Copies a project database to a new path in three stages: VACUUM INTO a temporary file beside the
 * target, changes to that copy in one transaction, then a move that refuses to replace.
 * save_project_as runs the stages in that order and stops at the first error, with TemporaryCopy
 * removing the unfinished file on the way out. Stored media paths are rewritten in the copy, so
 * the source keeps its own. Putting the temporary file in the target's folder lets the last step
 * be a rename within one folder.
 */
#include "core/project/save_as.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/io_error.h"
#include "core/base/utf8.h"
#include "core/project/project.h"
#include "core/project/stored_path.h"
#include "core/project/undo_log.h"

namespace vc {

namespace fs = std::filesystem;

namespace {

// The fixed texts of each table's statements; no name comes from input.
struct StoredPathSql {
  std::string_view select;
  std::string_view update;
};
// Indexed by the value of StoredPathTable, so the entries must stand in the order of that enum.
// Both selects give the id first and the path second, and both updates take the path as ?1 and the
// id as ?2.
constexpr StoredPathSql kStoredPathSql[] = {
    {"SELECT source_id, rel_path FROM sources",
     "UPDATE sources SET rel_path = ?1 WHERE source_id = ?2"},
    {"SELECT asset_id, rel_path FROM connected_assets",
     "UPDATE connected_assets SET rel_path = ?1 WHERE asset_id = ?2"},
};

struct StoredPathRow {
  int64_t id = 0;
  std::string stored;
};

// Gathers the rows before the caller starts its updates, so no row is changed while the select is
// still running over the table.
std::expected<std::vector<StoredPathRow>, ProjectError> read_stored_paths(
    SqliteConnection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  std::vector<StoredPathRow> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    rows.push_back({statement->column_int64(0), std::string(statement->column_text(1))});
  }
}

// The path without "." and with each ".." taking away the name before it
// (kept when there is none), its prefix and root as they were.
fs::path lexically_rebuilt(const fs::path& joined) {
  // Works on the names alone, so the path need not exist and links are not followed.
  // "/p/a/../m/./x.mov" collects p and a, drops a at "..", skips "." and gives "/p/m/x.mov". In a
  // relative "../../x" both ".." stay, since a kept ".." is not a name that the next one could
  // take away.
  std::vector<fs::path> names;
  for (const fs::path& component : joined.relative_path()) {
    // A trailing slash shows up as an empty last component.
    if (component.empty() || component == ".") continue;
    if (component == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
    } else {
      names.push_back(component);
    }
  }
  fs::path rebuilt = joined.root_path();
  for (const fs::path& name : names) rebuilt /= name;
  return rebuilt;
}

// The value for the new folder, or none when it stays as it is.
std::optional<std::string> rebased_value(std::string_view stored, const fs::path& old_dir,
                                         const fs::path& new_dir) {
  // Tried before the test for absolute values, so a legacy share path is rewritten and never falls
  // through to be joined to the old folder as a relative one.
  if (std::optional<fs::path> share = legacy_unc_stored_path(old_dir, stored)) {
    return normalize_stored_path(*share);
  }
  if (is_absolute_stored_path(stored)) return std::nullopt;
  const fs::path joined = join_stored_segments(old_dir, stored);
  std::optional<std::string> rebased = stored_source_path(new_dir, joined);
  if (!rebased) rebased = normalize_stored_path(lexically_rebuilt(joined));
  // An equal value is reported as no change, which spares the row an update.
  if (*rebased == stored) return std::nullopt;
  return rebased;
}

// The folder both ways of naming agree on: canonical when it resolves.
fs::path resolved_dir(const fs::path& dir) {
  std::error_code error;
  fs::path canonical = fs::canonical(dir, error);
  if (!error) return canonical;
  // This call resets error when it succeeds, so the test below is about the absolute path and not
  // the failed canonical one. If both fail, the folder is used as given.
  fs::path absolute = fs::absolute(dir, error);
  return error ? dir : absolute;
}

// An empty file beside the target, made here so that only a file of ours is
// ever removed; VACUUM INTO accepts an empty file. Absolute, so that SQLite
// never reads the name as a URI.
std::expected<fs::path, ProjectError> create_temporary_beside(const fs::path& target) {
  // Shared by all calls in this process, so two saves at once get different numbers; the process
  // id in the name keeps other processes apart.
  static std::atomic<uint32_t> counter{0};
  const fs::path dir = resolved_dir(project_directory(target));
  const std::string name = target.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path temporary =
        dir / fmt::format(".{}.{}-{}.saving", name, ::getpid(), counter.fetch_add(1));
    // O_EXCL makes the test and the creation one step: a file that is already there gives EEXIST
    // and is left alone. The loop then tries the next number, up to 100 times, while other errors
    // end it at once.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return temporary;
    }
    if (errno != EEXIST)
      return std::unexpected(io_error(io_error_from_errno("create", target, errno)));
  }
  return std::unexpected(io_error(io_error_from_errno("create", target, EEXIST)));
}

// Removes the temporary copy, and its journal, unless it became the target.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(fs::path path) : path_(std::move(path)) {}
  // A second object with the same path would remove the file a second time, perhaps after the
  // first had given it up with keep().
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy() {
    if (path_.empty()) return;
    // The overloads that take an error code are used so that a failed removal does not throw out
    // of the destructor. The journal often does not exist, and that is no error here.
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(fs::path(path_.native() + "-journal"), ignored);
  }
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// Moves the finished copy onto the target, never replacing what is there. Where
// the file system has no such rename, a hard link does the same.
std::expected<void, ProjectError> move_without_replacing(const fs::path& from,
                                                         const fs::path& target) {
  // The test for an existing target and the move are one step, so a file that appears there after
  // save_project_as looked is still not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // link() fails with EEXIST when the target exists, so it keeps the same promise. Until the
    // unlink below, the file has both names.
    if (::link(from.c_str(), target.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    // Takes the link's error in place of the rename's, so an existing target is still recognised
    // below.
    error = errno;
  }
  if (error == EEXIST) return std::unexpected(project_already_exists(target));
  return std::unexpected(io_error(io_error_from_errno("write", target, error)));
}

std::expected<SqliteConnection, ProjectError> open_file(const fs::path& path) {
  auto connection = SqliteConnection::open(path, kProjectOpenFlags);
  if (!connection) return std::unexpected(connection.error());
  return std::move(*connection);
}

std::expected<void, ProjectError> vacuum_into(SqliteConnection& source, const fs::path& temporary) {
  // The path is bound as a value, so quotes in a file name need no escaping. SQLite refuses VACUUM
  // inside a transaction, so the source connection must not have one open.
  auto statement = source.prepare("VACUUM INTO ?1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, temporary.native()); !bound) {
    return std::unexpected(bound.error());
  }
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  return {};
}

// Paths rebased for the new folder when it is another, and the assets nothing
// names dropped, in one transaction on the copy.
std::expected<void, ProjectError> finish_copy(const fs::path& temporary, const fs::path& source,
                                              const fs::path& target) {
  // The connection and its transaction are local, so both are gone before save_project_as moves
  // the file to its final name.
  auto copy = open_file(temporary);
  if (!copy) return std::unexpected(copy.error());
  auto transaction = SqliteTransaction::begin(*copy);
  if (!transaction) return std::unexpected(transaction.error());
  const fs::path old_dir = resolved_dir(project_directory(source));
  const fs::path new_dir = resolved_dir(project_directory(target));
  // In the same folder the relative paths still lead to the same media. Both sides were resolved
  // first, so a folder reached through a link compares equal to itself.
  if (old_dir != new_dir) {
    for (StoredPathTable table : {StoredPathTable::Sources, StoredPathTable::ConnectedAssets}) {
      if (auto rebased = rebase_stored_paths(*copy, table, old_dir, new_dir); !rebased) {
        return rebased;
      }
    }
  }
  if (auto collected = collect_garbage_assets(*copy); !collected) {
    return std::unexpected(collected.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

}  // namespace

std::expected<void, ProjectError> rebase_stored_paths(SqliteConnection& copy, StoredPathTable table,
                                                      const fs::path& old_dir,
                                                      const fs::path& new_dir) {
  const StoredPathSql& sql = kStoredPathSql[static_cast<size_t>(table)];
  auto rows = read_stored_paths(copy, sql.select);
  if (!rows) return std::unexpected(rows.error());
  auto update = copy.prepare(sql.update);
  if (!update) return std::unexpected(update.error());
  for (const StoredPathRow& row : *rows) {
    const std::optional<std::string> rebased = rebased_value(row.stored, old_dir, new_dir);
    if (!rebased) continue;
    // The statement is prepared once and run for many rows. SQLite does not accept new values on a
    // statement that has run until it is reset.
    update->reset();
    if (auto bound = update->bind(1, *rebased); !bound) return std::unexpected(bound.error());
    if (auto bound = update->bind(2, row.id); !bound) return std::unexpected(bound.error());
    if (auto ran = update->run(); !ran) return std::unexpected(ran.error());
  }
  return {};
}

std::expected<void, ProjectError> save_project_as(const fs::path& source, const fs::path& target) {
  // Comes before the look at the disk, because a system call would stop at the NUL and test a
  // shorter name.
  if (holds_nul(target)) return std::unexpected(io_error("path contains a NUL byte"));
  // An early answer that saves the work of copying; the final word is the move at the end, which
  // tests again.
  if (exists_on_disk(target)) return std::unexpected(project_already_exists(target));
  if (!is_valid_utf8(target.native())) {
    return std::unexpected(project_corrupt("non-UTF8 target path: " + display_path(target)));
  }
  // Opened before the temporary file is made, so a source that does not open leaves nothing beside
  // the target.
  auto source_connection = open_file(source);
  if (!source_connection) return std::unexpected(source_connection.error());

  auto temporary = create_temporary_beside(target);
  if (!temporary) return std::unexpected(temporary.error());
  // From here on each return removes the temporary file, until keep() is called.
  TemporaryCopy copy(std::move(*temporary));
  if (auto vacuumed = vacuum_into(*source_connection, copy.path()); !vacuumed) return vacuumed;
  if (auto finished = finish_copy(copy.path(), source, target); !finished) return finished;
  if (auto moved = move_without_replacing(copy.path(), target); !moved) return moved;
  // Reached after the move, when the temporary name is no longer ours to remove.
  copy.keep();
  return {};
}

}  // namespace vc
