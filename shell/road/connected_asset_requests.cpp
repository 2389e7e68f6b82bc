/*
 * Carries out three operations whose file work is too slow to do under the dispatcher. Each
 * handler checks its arguments, prepares with the dispatcher, works on the file without it, and
 * passes the result to a commit step. The two asset operations do their reading through
 * run_with_read_turn, which waits for admission and reports progress, while the duplicate writes
 * its copy without a read turn. An error at one step is returned at once and the later steps are
 * skipped, so a commit sees only finished work.
 */
#include "shell/road/connected_asset_requests.h"

#include <filesystem>
#include <utility>
#include <variant>

#include "core/ipc/connected_asset_ops.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/op.h"
#include "core/ipc/session.h"
#include "shell/commands/frame_channel.h"
#include "shell/road/phases.h"

namespace vc::road {

namespace fs = std::filesystem;

namespace {

// The job of an asset operation, between its read turn and its commit.
template <class Job>
auto run_with_read_turn(OpPhases& phases, const fs::path& path, Job&& job)
    -> decltype(job(ProgressFn{})) {
  // Admission comes before the first progress event, so a refused job reports no progress and its
  // file is not read.
  if (auto admitted = phases.admit(path); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  // The opening 0 goes out as it is; the throttle, starting from 0, passes
  // the hash's own first 0 no more.
  commands::ShellEventSink(phases.app(),
                           shell::shared_state<shell::FrameChannelState>(phases.app()))
      .emit(events::AssetProgress{0.0f});
  // The result is kept in a local so that the ticket can be given up before returning, after a
  // failed job as well as a good one. The commit therefore runs without the read turn.
  auto result = std::forward<Job>(job)(emit_asset_progress(phases.event_context()));
  (void)phases.take_ticket();  // the turn ends with the read
  return result;
}

}  // namespace

ReplyOutcome import_connected_asset_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  // A reference into the request, which the caller keeps until the handler returns, so the lambdas
  // below can use it without a copy.
  const auto& op = std::get<ops::ImportConnectedAsset>(request.op);
  const fs::path path(op.path.text);
  // The name has to match a row of the route table, since phases_of throws for a name it does not
  // find.
  OpPhases phases(request.id, "importConnectedAsset", app, phases_of("importConnectedAsset"));
  auto prepared = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_asset_import(dispatcher, path); });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto asset = run_with_read_turn(phases, path, [&](const ProgressFn& progress) {
    return read_overlay_asset(path, op.kind, progress);
  });
  if (!asset) return std::unexpected(std::move(asset.error()));
  auto imported = phases.commit(
      [&](Dispatcher& dispatcher) { return commit_asset_import(dispatcher, path, *asset); });
  if (!imported) return std::unexpected(std::move(imported.error()));
  return Reply(std::move(*imported));
}

ReplyOutcome relink_connected_asset_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::RelinkConnectedAsset>(request.op);
  const fs::path path(op.path.text);
  OpPhases phases(request.id, "relinkConnectedAsset", app, phases_of("relinkConnectedAsset"));
  auto prepared = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_asset_relink(dispatcher, op.asset, path); });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Import carries the whole asset over to its commit; here only the candidate's hash goes on, as
  // the commit needs no more than that for its comparison.
  auto hash = run_with_read_turn(phases, path, [&](const ProgressFn& progress) {
    return hash_relink_candidate(path, progress);
  });
  if (!hash) return std::unexpected(std::move(hash.error()));
  auto relinked = phases.commit([&](Dispatcher& dispatcher) {
    return commit_asset_relink(dispatcher, op.asset, path, *hash);
  });
  if (!relinked) return std::unexpected(std::move(relinked.error()));
  return Reply(std::move(*relinked));
}

ReplyOutcome duplicate_project_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const fs::path target(std::get<ops::DuplicateProject>(request.op).path.text);
  OpPhases phases(request.id, "duplicateProject", app, phases_of("duplicateProject"));
  // The plan is made once, under the dispatcher, and serves both the copy and the commit, so the
  // two agree on what was copied and where.
  auto plan =
      phases.prepare([&](Dispatcher& dispatcher) { return prepare_save_as(dispatcher, target); });
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The copy must be complete before the commit: if writing fails, the handler leaves here and the
  // duplicate is not recorded.
  if (auto copied = save_project_copy(*plan); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  return phases.commit([&](Dispatcher& dispatcher) { return commit_duplicate(dispatcher, *plan); });
}

}  // namespace vc::road
