// The project lifecycle operations as the dispatcher runs them in one call,
// all under its lock: each is the shell's steps of session.h back to back.
#pragma once

#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"

namespace vc {

// Create or open the file, then install it; a failure keeps the open session.
ReplyOutcome new_project(OpContext& context, ops::NewProject& op);
ReplyOutcome open_project_op(OpContext& context, ops::OpenProject& op);
// The copy becomes the session; if it does not open, none is left.
ReplyOutcome save_as(OpContext& context, ops::SaveAs& op);
// The copy is written; the session stays.
ReplyOutcome duplicate_project(OpContext& context, ops::DuplicateProject& op);
// Every edit is already stored; only a session is required.
ReplyOutcome save_project(OpContext& context, ops::SaveProject& op);
// No session: ack. Else the WAL is checkpointed, then the session dropped; a
// failed checkpoint keeps it.
ReplyOutcome close_project(OpContext& context, ops::CloseProject& op);

}  // namespace vc
