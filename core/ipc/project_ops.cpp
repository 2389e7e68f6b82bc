/*
 * Runs the project lifecycle requests on the dispatcher's session. New and open first build a
 * loaded project and install it only if that worked. Save as and duplicate share copy_project,
 * which plans and writes the copy, and differ in the last step: one switches the session to the
 * copy, the other keeps it.
 */
#include "core/ipc/project_ops.h"

#include "core/ipc/dispatcher.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"

namespace vc {

namespace {

// The path was checked by the row before the handler runs.
std::filesystem::path path_of(const RequestPath& path) {
  return path.checked("path").value();
}

ReplyOutcome install(Dispatcher& dispatcher, std::expected<LoadedProject, IpcError> loaded) {
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return install_session(dispatcher, std::move(*loaded));
}

// Returns the plan only once the copy is written, so a caller that holds a plan can go on to its
// last step. A failure of either step comes back as the error, before the session is switched or
// the duplicate committed.
[[nodiscard]] std::expected<SaveAsPlan, IpcError> copy_project(Dispatcher& dispatcher,
                                                               const RequestPath& target) {
  auto plan = prepare_save_as(dispatcher, path_of(target));
  if (!plan) return plan;
  if (auto copied = save_project_copy(*plan); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  return plan;
}

}  // namespace

ReplyOutcome new_project(OpContext& context, ops::NewProject& op) {
  return install(context.dispatcher, create_project_session(path_of(op.path)));
}

ReplyOutcome open_project_op(OpContext& context, ops::OpenProject& op) {
  return install(context.dispatcher, open_project_session(path_of(op.path)));
}

ReplyOutcome save_as(OpContext& context, ops::SaveAs& op) {
  auto plan = copy_project(context.dispatcher, op.path);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return switch_to_saved_copy(context.dispatcher, *plan);
}

ReplyOutcome duplicate_project(OpContext& context, ops::DuplicateProject& op) {
  auto plan = copy_project(context.dispatcher, op.path);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return commit_duplicate(context.dispatcher, *plan);
}

ReplyOutcome save_project(OpContext&, ops::SaveProject&) {
  return replies::Ack{};
}

ReplyOutcome close_project(OpContext& context, ops::CloseProject&) {
  // The checkpoint has to come first, as it works through the session that close_session drops.
  if (auto checkpoint = checkpoint_project(context.dispatcher); !checkpoint) {
    return std::unexpected(std::move(checkpoint.error()));
  }
  close_session(context.dispatcher);
  return replies::Ack{};
}

}  // namespace vc
