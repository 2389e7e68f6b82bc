// What an operation's handler works with: the dispatcher, the request's event
// sink, and what its handling obtained before it ran (the session for Project,
// the session and the edit model for Model and LoadedModel; null otherwise).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/ipc/ipc_error.h"
#include "core/ipc/reply_table.h"

namespace vc {

class Dispatcher;
class EventSink;
struct EditModel;
struct ProjectSession;

struct OpContext {
  Dispatcher& dispatcher;
  EventSink& sink;
  ProjectSession* session = nullptr;
  EditModel* model = nullptr;
};

// The signatures of a row's columns for the operation record O.
template <class O>
using OpHandler = ReplyOutcome (*)(OpContext&, O&);
template <class O>
using ArgCheck = std::optional<IpcError> (*)(const O&);

// An argument refusal: invalid_command with the operation's sentence.
inline IpcError invalid_command(std::string message) {
  return IpcError{IpcErrorCode::InvalidCommand, std::move(message)};
}

}  // namespace vc
