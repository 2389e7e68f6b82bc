// The engine's request executor. The shell holds one Dispatcher behind its
// mutex and hands it one decoded request at a time with that request's event
// sink; the dispatcher runs the operation against the open project and answers
// one Reply or one IpcError. It never fails on its own.
//
// Every operation runs the same three steps, driven by its row of the table
// (op_table.h): its argument check, which needs no project (so a refused
// argument wins over no_project_open); the accessor its handling names; then
// its handler.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/ipc/ipc_error.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply_table.h"
#include "core/ipc/session.h"

namespace vc {

class EventSink;
struct DispatchResult;  // reply.h
struct IpcRequest;      // request.h

class Dispatcher {
 public:
  // Absent at start, after closeProject, and after a save-as whose copy did
  // not open.
  std::optional<ProjectSession> session;
};

DispatchResult dispatch(Dispatcher& dispatcher, IpcRequest request, EventSink& sink);

// One operation; the Op is released when its branch returns.
ReplyOutcome dispatch_op(Dispatcher& dispatcher, Op op, EventSink& sink);

// The operation's argument check alone, as its row runs it first: for the
// shell's handlers of operations the dispatcher does not run.
[[nodiscard]] std::optional<IpcError> check_op_arguments(const Op& op);

// no_project_open "no project is open" without a session.
[[nodiscard]] std::expected<ProjectSession*, IpcError> require_open_project(Dispatcher& dispatcher);

// The session's edit model, created on first use over a passthrough transcript
// once the project has a placement; without one no_transcript.
[[nodiscard]] std::expected<EditModel*, IpcError> edit_model_of_session(Dispatcher& dispatcher);

// The loaded-model rule: the model only when the session already holds one.
[[nodiscard]] std::expected<EditModel*, IpcError> loaded_edit_model(Dispatcher& dispatcher);

// no_transcript: project "<path>" has no transcript
IpcError no_transcript_error(const ProjectSession& session);
// no_project_open: no project is open
IpcError no_project_open_error();

}  // namespace vc
