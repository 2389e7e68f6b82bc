/*
 * Carries edit commands from the rows of the dispatch table into the session's in-memory edit
 * model and the project file's undo log. The row functions at the end unpack an operation and pass
 * it to apply_edit_command, nudge_cut_edge or undo_redo. The first two share
 * record_applied_command, which finds the new step on top of the model's undo stack, so it has to
 * run right after the model took that step. They also copy the parts of the model at risk
 * beforehand, while undo_redo recovers from a failed write by stepping the opposite way.
 */
#include "core/ipc/edit_road.h"

#include <fmt/format.h>

#include <utility>
#include <variant>
#include <vector>

#include "core/base/overloaded.h"
#include "core/edit/clip_view.h"
#include "core/edit/word_range.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/project/connected_assets.h"
#include "core/project/undo_log.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

// Whether the command, or any member of a Compound, passes the family test.
template <class Test>
bool any_command(const Command& command, Test test) {
  // Recurses, so a Compound inside a Compound is searched too. The walk ends at the first match,
  // and an empty Compound gives false.
  if (const auto* compound = std::get_if<Compound>(&command.value)) {
    for (const Command& sub : compound->commands) {
      if (any_command(sub, test)) return true;
    }
    return false;
  }
  return test(command.value);
}

// The connected-clip contents a command names, Compounds included.
void collect_contents(const Command& command, std::vector<const ConnectedContent*>& contents) {
  // The collected pointers refer into the command itself, so they stay valid only while the caller
  // keeps that command alive and unchanged.
  std::visit(Overloaded{
                 [&](const Compound& compound) {
                   for (const Command& sub : compound.commands) collect_contents(sub, contents);
                 },
                 [&](const ConnectedCommand& connected) {
                   // The other connected commands carry no content and add nothing to the list.
                   if (const auto* add = std::get_if<AddConnectedClip>(&connected)) {
                     contents.push_back(&add->connected.content);
                   } else if (const auto* set = std::get_if<SetConnectedClipContent>(&connected)) {
                     contents.push_back(&set->content);
                   }
                 },
                 [](const auto&) {},
             },
             command.value);
}

IpcError unknown_asset_error(std::string message) {
  return IpcError{IpcErrorCode::UnknownAsset, std::move(message)};
}

// What a step changes in the model, kept so that a step the store refuses can
// be taken back exactly: the edit state, the redo stack, the telemetry and the
// undo stack's newest entry (which a joined nudge rewrites).
struct ModelBefore {
  EditState edit_state;
  std::vector<UndoEntry> redo;
  Telemetry telemetry;
  // The length is enough to drop a pushed entry, which spares a copy of the whole undo stack.
  size_t undo_size = 0;
  // Filled only when the step may join, because joining changes an entry in place and the length
  // would not reveal it.
  std::optional<UndoEntry> newest;
};

// Has to be called before the model is touched. With may_join false the newest entry is not
// copied, and on an empty undo stack there is none to copy.
ModelBefore keep_model_before(const EditModel& model, bool may_join) {
  ModelBefore before{model.edit_state, model.redo, model.telemetry, model.undo.size(), {}};
  if (may_join && !model.undo.empty()) before.newest = model.undo.back();
  return before;
}

void put_model_back(EditModel& model, ModelBefore before) {
  model.edit_state = std::move(before.edit_state);
  model.redo = std::move(before.redo);
  model.telemetry = before.telemetry;
  // Cuts the stack first, so that back() below is the entry that was newest before the step. With
  // 3 entries before, a pushed step made 4 and the cut returns to 3; a joined step left 3, and
  // only the overwrite below has an effect.
  model.undo.resize(before.undo_size);
  if (before.newest) model.undo.back() = std::move(*before.newest);
}

// Having a nudge key is the test itself: a command for which nudge_key yields nothing cannot be
// nudged.
std::optional<IpcError> check_nudge_kind(const Command& command) {
  if (!nudge_key(command)) {
    return invalid_command(
        "nudgeCutEdge takes a TrimClipIn, TrimClipOut, RollEdit or one-clip MoveClips");
  }
  return std::nullopt;
}

// Steps 1 and 2 of record_applied_command's store write, then the announcement.
[[nodiscard]] std::expected<replies::Applied, IpcError> record_applied_command(
    ProjectSession& session, Command inverse, EditOrigin origin, bool coalesced, ModelBefore before,
    EventSink& sink) {
  EditModel& model = *session.edit_model;
  // The model must just have taken the step, so the stack is not empty and its top is the step to
  // store. For a joined nudge this is the merged entry, not the single request.
  const UndoEntry& entry = model.undo.back();
  const TimelineRecord record{entry.clip_ids, entry.birth_transition};
  // A joined nudge updates the stored entry and keeps the row count; any other step is recorded as
  // a new entry with its origin and the transcript.
  const auto stored =
      coalesced ? coalesce_undo_entry(session.project, entry.command, entry.inverse, record)
                : record_undo_entry(session.project, entry.command, entry.inverse, entry.origin,
                                    model.transcript, record);
  if (!stored) {
    // Removes or overwrites the entry that the reference above points to, so the entry must not be
    // read after this call.
    put_model_back(model, std::move(before));
    return std::unexpected(to_ipc_error(stored.error()));
  }
  replies::Applied applied{std::move(inverse), undo_state_of(model), std::nullopt, coalesced};
  // Judged by the stored entry's command. Corrections and annotations leave the snapshot empty, so
  // a reply without one means that the timeline did not change.
  if (command_touches_timeline(entry.command)) {
    applied.timeline = TimelineSnapshot{entry.command, entry.clip_ids,
                                        clip_tick_views(model.edit_state.timeline->timeline.clips)};
  }
  sink.emit(events::StateChanged{origin, applied.undo});
  return applied;
}

// The undo step of the stored cursor: one down, never below 0.
[[nodiscard]] std::expected<void, ProjectError> retreat_undo_cursor(Project& project) {
  auto cursor = read_undo_cursor(project);
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  // Zero is tested before the subtraction, so a cursor of 3 becomes 2 and a cursor of 0 is written
  // as 0 again without wrapping round.
  return write_undo_cursor(project, *cursor == 0 ? 0 : *cursor - 1);
}

// The cursor of a step the model took; when it cannot be stored, the model
// steps back the other way so that it agrees with the file again.
[[nodiscard]] ReplyOutcome undo_redo(OpContext& context, bool backwards) {
  // Both the model and the session of the context are used unchecked, so they must be set before a
  // row calls this.
  EditModel& model = *context.model;
  auto stepped = backwards ? undo_command(model) : redo_command(model);
  if (!stepped) return std::unexpected(edit_error_to_ipc_error(stepped.error()));
  // A successful step that holds false means the stack was empty. The reply then says that nothing
  // changed, and neither the store nor the sink is reached.
  if (!*stepped) return replies::UndoRedo{false, undo_state_of(model)};
  Project& project = context.session->project;
  const std::expected<void, ProjectError> stored =
      backwards ? retreat_undo_cursor(project) : advance_undo_cursor(project);
  if (!stored) {
    (void)(backwards ? redo_command(model) : undo_command(model));
    return std::unexpected(to_ipc_error(stored.error()));
  }
  const UndoState undo = undo_state_of(model);
  // The origin is Api whatever the origin of the step being undone or redone. The same undo state
  // goes into the event and the reply, so the two cannot differ.
  context.sink.emit(events::StateChanged{EditOrigin::Api, undo});
  return replies::UndoRedo{true, undo};
}

}  // namespace

std::optional<IpcError> check_tick_grid(const Command& command) {
  const std::optional<Rational> off_grid = find_off_grid_command_time(command);
  if (!off_grid) return std::nullopt;
  // Reduced for the message only: a request with 2/22 is reported as 1/11.
  const Rational reduced = rational_reduce(off_grid->num, off_grid->den);
  return IpcError{IpcErrorCode::OffTickGrid,
                  fmt::format("{}/{} s is not a whole number of ticks ({} per second)", reduced.num,
                              reduced.den, kTicksPerSecond)};
}

bool is_structural_command(const Command& command) {
  return any_command(command, [](const CommandVariant& value) {
    return std::holds_alternative<StructuralCommand>(value);
  });
}

// Decides whether an applied step's reply carries a timeline snapshot. A zoom counts here though
// it is not structural, which is why the two tests are separate.
bool command_touches_timeline(const Command& command) {
  return any_command(command, [](const CommandVariant& value) {
    return std::holds_alternative<StructuralCommand>(value) ||
           std::holds_alternative<TransitionCommand>(value) ||
           std::holds_alternative<FramingCommand>(value);
  });
}

// Turns the content into a pair of asset id and expected kind, or into nothing for text, and
// compares that with the stored asset.
std::expected<void, IpcError> check_connected_asset_kind(Project& project,
                                                         const ConnectedContent& content) {
  const auto wanted = std::visit(
      Overloaded{
          [](const ConnectedText&) -> std::optional<std::pair<int64_t, AssetKind>> { return {}; },
          [](const ConnectedImage& image) -> std::optional<std::pair<int64_t, AssetKind>> {
            return std::pair{image.asset, AssetKind::Image};
          },
          [](const ConnectedVideo& video) -> std::optional<std::pair<int64_t, AssetKind>> {
            return std::pair{video.asset, AssetKind::Video};
          },
      },
      content);
  // Text names no asset, so it passes without a read of the project.
  if (!wanted) return {};
  const auto [asset_id, kind] = *wanted;
  auto asset = get_connected_asset(project, asset_id);
  if (!asset) return std::unexpected(to_ipc_error(asset.error()));
  // A wrong kind gets the same code as a missing asset; only the message tells them apart.
  if (asset->kind != kind) {
    return std::unexpected(unknown_asset_error(fmt::format(
        "asset {} is not an {} file", asset_id, kind == AssetKind::Image ? "Image" : "Video")));
  }
  return {};
}

std::expected<replies::Applied, IpcError> apply_edit_command(Dispatcher& dispatcher,
                                                             const Command& command,
                                                             EditOrigin origin, EventSink& sink) {
  auto open = require_open_project(dispatcher);
  if (!open) return std::unexpected(std::move(open.error()));
  ProjectSession& session = **open;
  // The mode is tested before the assets and the model, so a structural command in correction mode
  // gets this refusal even when an asset is missing too.
  if (session.edit_mode == EditMode::Correct && is_structural_command(command)) {
    return std::unexpected(IpcError{IpcErrorCode::StructuralEditInCorrectionMode,
                                    "correction mode cannot apply a structural command"});
  }
  std::vector<const ConnectedContent*> contents;
  collect_contents(command, contents);
  // The first content that fails decides the answer. The check covers each member of a Compound
  // before the model changes, so no part of it is applied.
  for (const ConnectedContent* content : contents) {
    if (auto checked = check_connected_asset_kind(session.project, *content); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  if (!session.edit_model) return std::unexpected(no_transcript_error(session));
  // Has to precede apply_command, since the copy must show the model without the step. False,
  // because this road records its step as a new entry.
  ModelBefore before = keep_model_before(*session.edit_model, false);
  auto inverse = apply_command(*session.edit_model, command, origin);
  // The copy is dropped here and not put back, so this path relies on apply_command leaving the
  // model as it was when it fails.
  if (!inverse) return std::unexpected(edit_error_to_ipc_error(inverse.error()));
  return record_applied_command(session, std::move(*inverse), origin, false, std::move(before),
                                sink);
}

std::expected<replies::Applied, IpcError> nudge_cut_edge(Dispatcher& dispatcher,
                                                         const Command& command, EditOrigin origin,
                                                         bool repeat, EventSink& sink) {
  // check_nudge_cut_edge makes the same test for a decoded request; this one covers code that
  // calls the function directly.
  if (auto refused = check_nudge_kind(command)) return std::unexpected(std::move(*refused));
  auto model = loaded_edit_model(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // May be dereferenced because loaded_edit_model has just succeeded, which needs an open session.
  ProjectSession& session = *dispatcher.session;
  // A repeat may rewrite the newest undo entry, so that entry is copied as well.
  ModelBefore before = keep_model_before(**model, repeat);
  auto nudged = apply_nudge(**model, command, origin, repeat);
  if (!nudged) return std::unexpected(edit_error_to_ipc_error(nudged.error()));
  // The model's answer counts here, not the request's repeat flag: a repeat asked for right after
  // an undo starts a new step, with joined false.
  return record_applied_command(session, std::move(nudged->inverse), origin, nudged->joined,
                                std::move(before), sink);
}

UndoState undo_state_of(const EditModel& model) {
  return UndoState{!model.undo.empty(), !model.redo.empty()};
}

// ---- Rows ----------------------------------------------------------------------

std::optional<IpcError> check_apply_command(const ops::ApplyCommand& op) {
  return check_tick_grid(op.command);
}

std::optional<IpcError> check_nudge_cut_edge(const ops::NudgeCutEdge& op) {
  // The grid comes first, so a command that is both off the grid and of the wrong kind is answered
  // with off_tick_grid.
  if (auto off_grid = check_tick_grid(op.command)) return off_grid;
  return check_nudge_kind(op.command);
}

ReplyOutcome apply_command_op(OpContext& context, ops::ApplyCommand& op) {
  return apply_edit_command(context.dispatcher, op.command, op.origin, context.sink);
}

ReplyOutcome nudge_cut_edge_op(OpContext& context, ops::NudgeCutEdge& op) {
  return nudge_cut_edge(context.dispatcher, op.command, op.origin, op.repeat, context.sink);
}

ReplyOutcome move_range_op(OpContext& context, ops::MoveRange& op) {
  auto command = move_range_in_timeline(*context.model, op.from, op.to, op.before);
  if (!command) return std::unexpected(edit_error_to_ipc_error(command.error()));
  // The times exist only once the command has been built from the model, so the grid is checked
  // here and not in a check row as for the other edits.
  if (auto off_grid = check_tick_grid(*command)) return std::unexpected(std::move(*off_grid));
  return apply_edit_command(context.dispatcher, *command, op.origin, context.sink);
}

ReplyOutcome undo_op(OpContext& context, ops::Undo&) {
  return undo_redo(context, true);
}

ReplyOutcome redo_op(OpContext& context, ops::Redo&) {
  return undo_redo(context, false);
}

ReplyOutcome set_edit_mode_op(OpContext& context, ops::SetEditMode& op) {
  // Changes the session alone: nothing is stored or announced. The next apply_edit_command reads
  // the new mode.
  context.session->edit_mode = op.mode;
  return replies::Ack{};
}

ReplyOutcome get_edit_mode_op(OpContext& context, ops::GetEditMode&) {
  return replies::EditMode{context.session->edit_mode};
}

ReplyOutcome get_undo_state_op(OpContext& context, ops::GetUndoState&) {
  return replies::UndoStatus{undo_state_of(*context.model)};
}

}  // namespace vc
