// The project lifecycle operations as the dispatcher runs them in one call,
// all under its lock: each is the shell's steps of session.h back to back.
#pragma once

#include "core/ipc/op.h"
#include "core/ipc/op_context.h"

namespace vc {

// Every edit is already stored; only a session is required.
ReplyOutcome save_project(OpContext& context, ops::SaveProject& op);
// No session: ack. Else the WAL is checkpointed, then the session dropped; a
// failed checkpoint keeps it.
ReplyOutcome close_project(OpContext& context, ops::CloseProject& op);

}  // namespace vc
