/*
 * Resolves each request against the session's edit model, builds its commands and hands them to
 * apply_edit_command in a single call. Operations that add something take the new id first,
 * because the command carries it and the reply returns it. Bulk strikes and corrections share two
 * helpers that answer a count and make no call when there is nothing to apply. The first error
 * ends a request; otherwise the undo state that comes back goes into the reply. All operations but
 * addChapter and strikeFillers dereference context.model without a test, so it must be set before
 * they run.
 */
#include "core/ipc/annotation_ops.h"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <vector>

#include "core/analysis/silences.h"
#include "core/edit/command.h"
#include "core/edit/connected_placement.h"
#include "core/edit/fillers.h"
#include "core/edit/word_range.h"
#include "core/edit/word_view.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/edit_road.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/op.h"
#include "core/ipc/project_fillers.h"
#include "core/ipc/reply.h"
#include "core/project/meta.h"
#include "core/transcribe/retake.h"
#include "core/transcribe/search.h"

namespace vc {

namespace {

using Applied = std::expected<replies::Applied, IpcError>;

// The edit road's error, or the reply made from its undo state.
template <class MakeReply>
ReplyOutcome answer(Applied applied, MakeReply make_reply) {
  // make_reply runs only after the edit has been applied, and once at most, so a caller's lambda
  // may move its captures out, as add_labels_op does with its ids.
  if (!applied) return std::unexpected(std::move(applied.error()));
  return make_reply(applied->undo);
}

// Taken from the open project's counter before the command is applied.
std::expected<int64_t, IpcError> new_annotation_id(OpContext& context) {
  return map_error(allocate_annotation_id(context.session->project));
}

// A bulk operation's commands as one undo step, answered R {count, undo};
// none apply nothing and answer R {0, the model's undo state}.
template <class R>
ReplyOutcome apply_in_one_step(OpContext& context, const EditModel& model,
                               std::vector<Command> commands, int64_t count, EditOrigin origin) {
  // No apply means no returned undo state, so it is read from the model instead. Sending an empty
  // Compound would put a call on the edit road for a request that changes nothing.
  if (commands.empty()) return R{0, undo_state_of(model)};
  // Even a single command is wrapped in a Compound here, unlike in the add operations, which use
  // single_or_list_command.
  return answer(
      apply_edit_command(context.dispatcher, Compound{std::move(commands)}, origin, context.sink),
      [&](UndoState undo) { return R{count, undo}; });
}

// As apply_in_one_step, counting the commands.
template <class R>
ReplyOutcome strike_in_one_step(OpContext& context, const EditModel& model,
                                std::vector<Command> commands, EditOrigin origin) {
  // Counted before the move below, after which the vector's size can no longer be relied on.
  const auto struck = static_cast<int64_t>(commands.size());
  return apply_in_one_step<R>(context, model, std::move(commands), struck, origin);
}

}  // namespace

std::pair<WordId, WordId> words_in_time_order(const EditModel& model, WordId start, WordId end) {
  const SourceWord* first = find_word(model.transcript.words, start);
  const SourceWord* second = find_word(model.transcript.words, end);
  // Start times are compared, not ids, since ids need not follow time. With word 3 starting at 2 s
  // and word 1 at 0 s, (3, 1) becomes (1, 3). The comparison is strict, so two words with equal
  // starts stay as given.
  if (first != nullptr && second != nullptr && second->start < first->start) return {end, start};
  return {start, end};
}

std::optional<IpcError> check_add_labels(const ops::AddLabels& op) {
  // Without a range, the loop in add_labels_op would build no command to apply.
  if (op.ranges.empty()) return invalid_command("addLabels needs at least one range");
  return std::nullopt;
}

std::optional<IpcError> check_strike_silences(const ops::StrikeSilences& op) {
  // Only the validity matters here; strike_silences_op converts the same two numbers again. 0/1
  // passes, so a minimum of zero is allowed.
  auto minimum = rational_from_parts(op.min_duration_num, op.min_duration_den);
  if (!minimum) return to_ipc_error(minimum.error());
  return std::nullopt;
}

ReplyOutcome toggle_strike_words_op(OpContext& context, ops::ToggleStrikeWords& op) {
  auto command = toggle_strike_words_command(*context.model, op.words);
  // A refusal at this point comes before the edit road, so nothing has been applied.
  if (!command) return std::unexpected(to_ipc_error(command.error()));
  // The edit road's own Applied reply, or its error, is the answer; there is no id or count to
  // add.
  return apply_edit_command(context.dispatcher, *command, op.origin, context.sink);
}

ReplyOutcome restore_strike_words_op(OpContext& context, ops::RestoreStrikeWords& op) {
  auto command = restore_strike_words_command(*context.model, op.words);
  if (!command) return std::unexpected(to_ipc_error(command.error()));
  return apply_edit_command(context.dispatcher, *command, op.origin, context.sink);
}

// The model is not made here: without one the edit road answers no_transcript,
// and the id stays used.
ReplyOutcome add_chapter_op(OpContext& context, ops::AddChapter& op) {
  auto id = new_annotation_id(context);
  if (!id) return std::unexpected(std::move(id.error()));
  const Command command = AnnotationCommand{AddChapter{*id, op.word, op.title}};
  return answer(apply_edit_command(context.dispatcher, command, op.origin, context.sink),
                [&](UndoState undo) { return replies::ChapterAdded{*id, undo}; });
}

ReplyOutcome add_clip_op(OpContext& context, ops::AddExportRange& op) {
  const auto [start, end] = words_in_time_order(*context.model, op.start_word, op.end_word);
  // Collected before the new id is taken, so the new range cannot be among those deleted.
  std::vector<ExportRangeId> existing;
  for (const auto& [range_id, range] : context.model->edit_state.export_ranges) {
    existing.push_back(range_id);
  }
  auto id = new_annotation_id(context);
  if (!id) return std::unexpected(std::move(id.error()));
  // Deletions and addition travel as one command, with the addition last. One undo therefore takes
  // the new range away and brings the earlier ones back.
  std::vector<Command> commands = delete_export_range_commands(existing);
  commands.push_back(AnnotationCommand{AddExportRange{*id, start, end, op.title}});
  return answer(apply_edit_command(context.dispatcher, single_or_list_command(std::move(commands)),
                                   op.origin, context.sink),
                [&](UndoState undo) { return replies::ClipAdded{*id, undo}; });
}

ReplyOutcome add_label_op(OpContext& context, ops::AddLabel& op) {
  // An unknown word passes through here unchanged. It is refused only when the command is applied,
  // and by then the id has been taken.
  const auto [start, end] = words_in_time_order(*context.model, op.start_word, op.end_word);
  auto id = new_annotation_id(context);
  if (!id) return std::unexpected(std::move(id.error()));
  const Command command = AnnotationCommand{AddLabel{*id, start, end, op.title, op.note}};
  return answer(apply_edit_command(context.dispatcher, command, op.origin, context.sink),
                [&](UndoState undo) { return replies::LabelAdded{*id, undo}; });
}

ReplyOutcome add_labels_op(OpContext& context, ops::AddLabels& op) {
  std::vector<std::pair<WordId, WordId>> ordered;
  for (const LabelRangeDesc& range : op.ranges) {
    ordered.push_back(words_in_time_order(*context.model, range.start_word, range.end_word));
  }
  std::vector<LabelId> ids;
  std::vector<Command> commands;
  // Commands are only collected in this loop. If the id for the third range cannot be taken, the
  // first two ids are used up but no label has been added.
  for (std::size_t i = 0; i < op.ranges.size(); ++i) {
    auto id = new_annotation_id(context);
    if (!id) return std::unexpected(std::move(id.error()));
    ids.push_back(*id);
    commands.push_back(AnnotationCommand{
        AddLabel{*id, ordered[i].first, ordered[i].second, op.title, op.ranges[i].note}});
  }
  // One range is applied as a plain AddLabel, several as one Compound, so either way the request
  // is a single undo step.
  return answer(apply_edit_command(context.dispatcher, single_or_list_command(std::move(commands)),
                                   op.origin, context.sink),
                [&](UndoState undo) { return replies::LabelsAdded{std::move(ids), undo}; });
}

// The id is taken in memory before the command is checked, so a refused clip
// uses it up for the rest of the session.
ReplyOutcome add_connected_clip_op(OpContext& context, ops::AddConnectedClip& op) {
  Shadow& shadow = *context.model->edit_state.timeline;  // always present inside a model
  const ConnectedClipId id = shadow.next_connected_id;
  // Written straight to the model's timeline, outside any command. With the counter at 3, the clip
  // gets 3 and the counter goes to 4.
  shadow.next_connected_id = id.value + 1;
  // Both times are reduced before they are stored: a request for 2/4 becomes 1/2.
  ConnectedClip clip{id,
                     op.clip,
                     rational_reduce(op.at),
                     rational_reduce(op.duration),
                     0,
                     op.frame.value_or(kDefaultConnectedFrame),
                     op.content};
  // Set after the rest, because the search for a free lane takes the clip with its reduced times.
  // A lane named in the request is used as it is.
  clip.lane = op.lane ? *op.lane : pick_free_lane(shadow.timeline, clip);
  const Command command = ConnectedCommand{AddConnectedClip{clip}};
  // Checked on the finished command, so that a time off the grid is answered before anything
  // reaches the undo history.
  if (auto off_grid = check_tick_grid(command)) return std::unexpected(std::move(*off_grid));
  return answer(apply_edit_command(context.dispatcher, command, op.origin, context.sink),
                [&](UndoState undo) { return replies::ConnectedClipAdded{id, clip.lane, undo}; });
}

ReplyOutcome strike_silences_op(OpContext& context, ops::StrikeSilences& op) {
  auto minimum = map_error(rational_from_parts(op.min_duration_num, op.min_duration_den));
  if (!minimum) return std::unexpected(std::move(minimum.error()));
  const EditModel& model = *context.model;
  // Searched against the timeline as edited so far, which is what lets the next step leave out
  // silences that are already cut. A second identical request can therefore answer 0.
  auto silences = map_error(silence_spans_from_regions(
      model.transcript, edit_timeline(model.edit_state), default_silence_filter(*minimum)));
  if (!silences) return std::unexpected(std::move(silences.error()));
  std::vector<Command> commands = strike_commands_for_uncut_silences(*silences);
  return strike_in_one_step<replies::SilencesStruck>(context, model, std::move(commands), op.origin);
}

ReplyOutcome strike_fillers_op(OpContext& context, ops::StrikeFillers& op) {
  auto vocabulary = project_filler_words(context.session->project);
  if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
  // Fetched here instead of taken from context.model, so that a failure to read the vocabulary
  // above is the one answered when both are missing.
  auto found = edit_model_of_session(context.dispatcher);
  if (!found) return std::unexpected(std::move(found.error()));
  const EditModel& model = **found;
  // The same vocabulary goes into the word views and into the search below, so both agree on what
  // a filler is.
  auto views = map_error(compute_word_views(model.transcript, model.edit_state, *vocabulary));
  if (!views) return std::unexpected(std::move(views.error()));
  std::vector<Command> commands =
      filler_strike_commands(find_filler_spans(*views, *vocabulary), model.transcript.words);
  return strike_in_one_step<replies::FillersStruck>(context, model, std::move(commands), op.origin);
}

ReplyOutcome correct_all_matches_op(OpContext& context, ops::CorrectAllMatches& op) {
  const EditModel& model = *context.model;
  CorrectionPlan plan =
      correct_all_matches(model.transcript, model.edit_state, op.query, op.replacement, op.exclude);
  // The count is the plan's own figure, not the number of commands as for the strikes. It is
  // answered only when there is at least one command.
  return apply_in_one_step<replies::MatchesCorrected>(context, model, std::move(plan.commands),
                                                      plan.corrected, op.origin);
}

ReplyOutcome strike_takes_op(OpContext& context, ops::StrikeTakes& op) {
  // The keeper is an index from zero: with two takes, 0 and 1 pass and 2 is refused. With no
  // takes, every keeper is refused.
  if (op.keeper >= op.takes.size()) {
    return std::unexpected(invalid_command(fmt::format(
        "keeper index {} is out of range for {} takes", op.keeper, op.takes.size())));
  }
  const EditModel& model = *context.model;
  std::vector<Command> commands =
      strike_takes(model.transcript, model.edit_state, op.takes, op.keeper);
  return strike_in_one_step<replies::TakesStruck>(context, model, std::move(commands), op.origin);
}

}  // namespace vc
