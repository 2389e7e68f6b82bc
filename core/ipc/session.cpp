/*
 * Turns a project file into the dispatcher's one live session and takes it through copying,
 * checkpointing and closing. Creating and opening both end in load_session_state, whose
 * LoadedProject install_session wraps into a ProjectSession. A save-as carries its paths in a
 * SaveAsPlan, so the copy itself needs no dispatcher. Idle checkpointing compares the connection's
 * running change count with two numbers kept in the session: the count at the last checkpoint and
 * the count the previous poll saw.
 */
#include "core/ipc/session.h"

#include <utility>

#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/playback_ops.h"
#include "core/ipc/reply.h"
#include "core/project/project_error.h"
#include "core/project/save_as.h"
#include "core/project/session_load.h"
#include "core/project/sources.h"

namespace vc {

namespace {

// SQLite answers a checkpoint that another connection's lock kept from
// finishing with a row (busy = 1), not an error; it did not truncate the log,
// so it counts as the locked database it met, and an idle poll tries again.
[[nodiscard]] SqliteResult<void> wal_checkpoint(SqliteConnection& connection) {
  auto statement = connection.prepare_cached("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (*row && statement->column_int64(0) != 0) {
    return std::unexpected(SqliteError{SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY)});
  }
  return statement->run();
}

[[nodiscard]] std::expected<void, IpcError> run_wal_checkpoint(Project& project) {
  return map_error(wal_checkpoint(project.connection()));
}

// Takes the expected itself, so create_project and open_project can hand over their results
// unchecked. Project and model are moved out together, and only when both succeeded.
[[nodiscard]] std::expected<LoadedProject, IpcError> load_session_state(
    std::expected<Project, ProjectError> project) {
  if (!project) return std::unexpected(to_ipc_error(project.error()));
  auto model = load_project_session(*project);
  if (!model) return std::unexpected(to_ipc_error(model.error()));
  return LoadedProject{std::move(*project), std::move(*model)};
}

}  // namespace

std::expected<LoadedProject, IpcError> create_project_session(const std::filesystem::path& path) {
  return load_session_state(create_project(path));
}

std::expected<LoadedProject, IpcError> open_project_session(const std::filesystem::path& path) {
  return load_session_state(open_project(path));
}

Reply install_session(Dispatcher& dispatcher, LoadedProject loaded) {
  // Read before loaded is moved from. It becomes the checkpointed count, so rows written while
  // creating or loading are not pending: after an install at 5, idle polls do nothing until the
  // count leaves 5.
  const int64_t changes = loaded.project.connection().total_changes();
  ProjectSession session(std::move(loaded), changes, std::make_shared<CaptionStyleCell>());
  dispatcher.session.reset();
  dispatcher.session.emplace(std::move(session));
  return replies::Ack{};
}

std::expected<SaveAsPlan, IpcError> prepare_save_as(Dispatcher& dispatcher,
                                                    const std::filesystem::path& target) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  return SaveAsPlan{(*session)->project.path(), target};
}

std::expected<void, IpcError> save_project_copy(const SaveAsPlan& plan) {
  return map_error(save_project_as(plan.source, plan.target));
}

std::expected<Reply, IpcError> switch_to_saved_copy(Dispatcher& dispatcher,
                                                    const SaveAsPlan& plan) {
  close_session(dispatcher);
  auto loaded = open_project_session(plan.target);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  (void)install_session(dispatcher, std::move(*loaded));
  return saved_as_reply(plan.target);
}

std::expected<Reply, IpcError> commit_duplicate(Dispatcher& dispatcher, const SaveAsPlan& plan) {
  // The copy ran without the lock, so the session that prepare_save_as saw may have been closed by
  // now.
  if (!dispatcher.session) return std::unexpected(no_project_open_error());
  return saved_as_reply(plan.target);
}

std::optional<std::filesystem::path> current_project_path(const Dispatcher& dispatcher) {
  if (!dispatcher.session) return std::nullopt;
  return dispatcher.session->project.path();
}

std::optional<std::filesystem::path> present_primary_source(Dispatcher& dispatcher) {
  if (!dispatcher.session) return std::nullopt;
  auto path = resolve_stream_source(dispatcher.session->project);
  if (!path) return std::nullopt;
  return std::move(*path);
}

std::expected<void, IpcError> checkpoint_project(Dispatcher& dispatcher) {
  if (!dispatcher.session) return {};
  return run_wal_checkpoint(dispatcher.session->project);
}

std::expected<bool, IpcError> checkpoint_project_if_idle(Dispatcher& dispatcher) {
  if (!dispatcher.session) return false;
  ProjectSession& session = *dispatcher.session;
  // With 5 checkpointed, one changed row gives 6: the first poll stores 6 as pending and answers
  // false, the second finds 6 again and checkpoints, and the third stops at the test below because
  // 6 is now the checkpointed count.
  const int64_t changes = session.project.connection().total_changes();
  if (changes == session.checkpointed_changes) {
    session.idle_checkpoint = {};
    return false;
  }
  // An empty pending compares unequal to every count, so the first poll after a change only
  // records it.
  if (session.idle_checkpoint.pending != changes) {
    session.idle_checkpoint.pending = changes;
    return false;
  }
  if (auto checkpoint = run_wal_checkpoint(session.project); !checkpoint) {
    return std::unexpected(std::move(checkpoint.error()));
  }
  // Reached only on success; the return above leaves both numbers alone, so a retry needs no
  // second recording poll.
  session.checkpointed_changes = changes;
  session.idle_checkpoint = {};
  return true;
}

void close_session(Dispatcher& dispatcher) {
  dispatcher.session.reset();
}

Reply saved_as_reply(const std::filesystem::path& path) {
  return replies::SavedAs{display_path(path)};
}

}  // namespace vc
