// The edit road: how one edit command reaches the session's edit model, is
// written to the project's undo log, is announced and answered.
//
//   applyCommand   tick grid | apply_edit_command | record_applied_command
//   nudgeCutEdge   tick grid, nudge kind | nudge_cut_edge | record_applied_command
//   moveRange      move_range: build the command | tick grid | apply_edit_command
//   undo, redo     undo_redo: the model's step | the stored cursor
//
// Each applied step is stored before it is announced: exactly one stateChanged
// {origin, undo} per step, after the store write, and none on a refusal or a
// step that changes nothing. A store write that fails after the model took the
// step puts the model back, so memory and file keep agreeing.
#pragma once

#include <expected>
#include <optional>

#include "core/edit/command.h"
#include "core/edit/edit_model.h"
#include "core/edit/timeline.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply_table.h"
#include "core/ipc/undo_state.h"
#include "core/project/project.h"

namespace vc {

class Dispatcher;

// off_tick_grid for the first carried time that is not a whole number of
// ticks, Compounds included: "1/11 s is not a whole number of ticks
// (254016000000 per second)".
std::optional<IpcError> check_tick_grid(const Command& command);

// A structural command, or a Compound holding one.
bool is_structural_command(const Command& command);
// A structural, transition or framing command, or a Compound holding one.
bool command_touches_timeline(const Command& command);

// An image or video content must name an existing asset of its own kind:
// unknown_asset "unknown connected asset id: 7" or "asset 7 is not an Image file".
[[nodiscard]] std::expected<void, IpcError> check_connected_asset_kind(
    Project& project, const ConnectedContent& content);

// Refuses what the session's mode or the project's assets do not allow, then
// applies the command to the loaded model and records it. Annotation and
// marker operations apply through it too.
[[nodiscard]] std::expected<replies::Applied, IpcError> apply_edit_command(Dispatcher& dispatcher,
                                                                           const Command& command,
                                                                           EditOrigin origin,
                                                                           EventSink& sink);

// A trim, roll or one-clip move, joined into the newest step when it repeats
// it; the edit mode is not consulted.
[[nodiscard]] std::expected<replies::Applied, IpcError> nudge_cut_edge(Dispatcher& dispatcher,
                                                                       const Command& command,
                                                                       EditOrigin origin,
                                                                       bool repeat,
                                                                       EventSink& sink);

// The rows of the dispatch table.
std::optional<IpcError> check_apply_command(const ops::ApplyCommand& op);
std::optional<IpcError> check_nudge_cut_edge(const ops::NudgeCutEdge& op);
ReplyOutcome apply_command_op(OpContext& context, ops::ApplyCommand& op);
ReplyOutcome nudge_cut_edge_op(OpContext& context, ops::NudgeCutEdge& op);
ReplyOutcome move_range_op(OpContext& context, ops::MoveRange& op);
ReplyOutcome undo_op(OpContext& context, ops::Undo& op);
ReplyOutcome redo_op(OpContext& context, ops::Redo& op);
ReplyOutcome set_edit_mode_op(OpContext& context, ops::SetEditMode& op);
ReplyOutcome get_edit_mode_op(OpContext& context, ops::GetEditMode& op);
ReplyOutcome get_undo_state_op(OpContext& context, ops::GetUndoState& op);

UndoState undo_state_of(const EditModel& model);

}  // namespace vc
