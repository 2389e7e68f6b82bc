/*
 * Executes an operation by using its variant index to pick a function from a table generated from
 * VC_OPS. The function checks the arguments, fetches the session or edit model its row asks for,
 * then calls the handler; the first failure is returned and the later steps are skipped. A second
 * table in the same order holds the argument checks alone. The shared state is dispatcher.session:
 * the accessors hand out raw pointers into it, which hold only while that session stays in place,
 * and one of them may create the session's edit model on the way.
 */
#include "core/ipc/dispatcher.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/ipc/analysis_ops.h"
#include "core/ipc/annotation_ops.h"
#include "core/ipc/audition_ops.h"
#include "core/ipc/connected_asset_ops.h"
#include "core/ipc/edit_road.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/export_ops.h"
#include "core/ipc/framing_ops.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/marker_ops.h"
#include "core/ipc/op.h"
#include "core/ipc/op_context.h"
#include "core/ipc/playback_ops.h"
#include "core/ipc/project_ops.h"
#include "core/ipc/query_ops.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/settings_ops.h"
#include "core/ipc/source_scan_ops.h"
#include "core/ipc/transcription_ops.h"
#include "core/ipc/video_export_ops.h"
#include "core/project/project_error.h"
#include "core/project/session_load.h"

namespace vc {

namespace {

// ---- Row columns for operations without a check ---------------------------

template <class O>
std::optional<IpcError> no_check(const O&) {
  // Gives rows without a check the same shape as the others, so run_branch can call its check
  // unconditionally.
  return std::nullopt;
}

// A path with a NUL byte names another file once the system cuts it there.
template <class O>
std::optional<IpcError> check_path(const O& op) {
  auto path = op.path.checked("path");
  if (!path) return invalid_command(std::move(path.error()));
  return std::nullopt;
}

// SQLite would take an empty name for a private temporary database.
template <class O>
std::optional<IpcError> check_project_path(const O& op) {
  if (op.path.text.empty()) return invalid_command(R"(path must name a project file, got "")");
  return check_path(op);
}

// ---- The refusals of the Dispatcher itself -----------------------------------

ReplyOutcome refuse_new_untitled_project(OpContext&, ops::NewUntitledProject&) {
  // A row needs a handler even when the shell does the work, so an operation that gets this far is
  // answered with an error and the session is left untouched.
  return std::unexpected(
      invalid_command("newUntitledProject must be resolved by the shell adapter"));
}

ReplyOutcome refuse_model_download(OpContext&, ops::ModelDownload&) {
  return std::unexpected(
      invalid_command("ModelDownload must be handled by the shell adapter, not the dispatcher"));
}

// Scans are cancelled by the shell's scan registry; reaching here does nothing.
ReplyOutcome cancel_scan(OpContext&, ops::CancelScan&) {
  return replies::Ack{};
}

// A model over the whole axis of a project that has a placement but no words:
// one clip, empty stacks and the model's own default crossfade until the next
// setCrossfadeDuration; none without a placement.
std::expected<std::optional<EditModel>, IpcError> passthrough_edit_model(Project& project) {
  // Two layers come back: a failed expected is a real error, while an empty optional only means
  // there is nothing to build on. The latter is passed on as an empty result, which
  // edit_model_of_session turns into no_transcript.
  auto transcript = passthrough_transcript(project);
  if (!transcript) return std::unexpected(to_ipc_error(transcript.error()));
  if (!*transcript) return std::nullopt;
  auto model = new_edit_model(std::move(**transcript), EditState{});
  // The transcript came from the project's own data, so a model that cannot be built from it is
  // reported as a corrupt project and not as a bad request.
  if (!model) return std::unexpected(to_ipc_error(project_corrupt(model.error().text)));
  return std::move(*model);
}

// ---- One branch --------------------------------------------------------------

template <class O, OpHandling kHandling, ArgCheck<O> kCheck, OpHandler<O> kHandler>
ReplyOutcome run_branch(Dispatcher& dispatcher, O& op, EventSink& sink) {
  // Starts with only the dispatcher and the sink. Session and model are filled in below when the
  // handling asks for them; under any other handling the handler must not count on them.
  OpContext context{dispatcher, sink};
  if (std::optional<IpcError> refused = kCheck(op)) return std::unexpected(std::move(*refused));
  if constexpr (kHandling == OpHandling::Project) {
    auto session = require_open_project(dispatcher);
    if (!session) return std::unexpected(std::move(session.error()));
    context.session = *session;
  } else if constexpr (kHandling == OpHandling::Model || kHandling == OpHandling::LoadedModel) {
    // The choice is fixed for each row: Model may create a missing edit model, LoadedModel refuses
    // instead.
    auto model = kHandling == OpHandling::Model ? edit_model_of_session(dispatcher)
                                                : loaded_edit_model(dispatcher);
    if (!model) return std::unexpected(std::move(model.error()));
    // Needs no test of its own, because both accessors fail when there is no session.
    context.session = &*dispatcher.session;
    context.model = *model;
  }
  return kHandler(context, op);
}

using Branch = ReplyOutcome (*)(Dispatcher&, Op&, EventSink&);

// One branch per tag, in index order: a dense jump over 0 to 130.
#define VC_OP_BRANCH(tag, Name, handling, check, handler)                 \
  [](Dispatcher& dispatcher, Op& op, EventSink& sink) {                   \
    return run_branch<ops::Name, OpHandling::handling, &check, &handler>( \
        dispatcher, std::get<ops::Name>(op), sink);                       \
  },
// Entry i must belong to variant alternative i, because dispatch_op indexes by op.index(); a row
// out of step would make std::get throw. Too many rows fail to compile, but too few would leave
// null pointers at the end.
constexpr std::array<Branch, kOpCount> kBranches{{VC_OPS(VC_OP_BRANCH)}};
#undef VC_OP_BRANCH

using Check = std::optional<IpcError> (*)(const Op&);

// Naming the type ArgCheck<ops::Name> is what picks the instance of a template such as no_check; a
// bare &no_check has no type to deduce O from. In the branch table the template parameter does the
// same.
#define VC_OP_CHECK(tag, Name, handling, check, handler) \
  [](const Op& op) {                                     \
    constexpr ArgCheck<ops::Name> kCheck = &check;       \
    return kCheck(std::get<ops::Name>(op));              \
  },
constexpr std::array<Check, kOpCount> kChecks{{VC_OPS(VC_OP_CHECK)}};
#undef VC_OP_CHECK

}  // namespace

std::optional<IpcError> check_op_arguments(const Op& op) {
  return kChecks[op.index()](op);
}

// Only the op is moved out of the request, so the id goes into the result unchanged whether the
// operation succeeds or fails.
DispatchResult dispatch(Dispatcher& dispatcher, IpcRequest request, EventSink& sink) {
  return DispatchResult{request.id, dispatch_op(dispatcher, std::move(request.op), sink)};
}

ReplyOutcome dispatch_op(Dispatcher& dispatcher, Op op, EventSink& sink) {
  // The op is this function's own copy, passed on by reference so that a handler may move parts
  // out of it.
  return kBranches[op.index()](dispatcher, op, sink);
}

std::expected<ProjectSession*, IpcError> require_open_project(Dispatcher& dispatcher) {
  if (!dispatcher.session) return std::unexpected(no_project_open_error());
  // Points into the optional, so it dangles once the session is reset or replaced; fetch it again
  // after anything that may do so.
  return &*dispatcher.session;
}

std::expected<EditModel*, IpcError> edit_model_of_session(Dispatcher& dispatcher) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  ProjectSession& open = **session;
  // An empty result is not remembered as final: without a placement this runs again on the next
  // call, so a placement added in between then yields a model.
  if (!open.edit_model) {
    auto created = passthrough_edit_model(open.project);
    if (!created) return std::unexpected(std::move(created.error()));
    open.edit_model = std::move(*created);
  }
  // Tested a second time because building can succeed and still give no model.
  if (!open.edit_model) return std::unexpected(no_transcript_error(open));
  return &*open.edit_model;
}

// Never builds a model, so a project with a placement but no model yet is refused here, although
// edit_model_of_session would create one.
std::expected<EditModel*, IpcError> loaded_edit_model(Dispatcher& dispatcher) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  if (!(*session)->edit_model) return std::unexpected(no_transcript_error(**session));
  return &*(*session)->edit_model;
}

IpcError no_transcript_error(const ProjectSession& session) {
  return IpcError{IpcErrorCode::NoTranscript, fmt::format("project \"{}\" has no transcript",
                                                          display_path(session.project.path()))};
}

IpcError no_project_open_error() {
  return IpcError{IpcErrorCode::NoProjectOpen, "no project is open"};
}

}  // namespace vc
