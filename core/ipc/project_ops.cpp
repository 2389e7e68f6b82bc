#include "core/ipc/project_ops.h"

#include "core/ipc/dispatcher.h"
#include "core/ipc/session.h"

namespace vc {

ReplyOutcome save_project(OpContext&, ops::SaveProject&) {
  return replies::Ack{};
}

ReplyOutcome close_project(OpContext& context, ops::CloseProject&) {
  if (auto checkpoint = checkpoint_project(context.dispatcher); !checkpoint) {
    return std::unexpected(std::move(checkpoint.error()));
  }
  close_session(context.dispatcher);
  return replies::Ack{};
}

}  // namespace vc
