// The annotation and transcript-edit operations: each turns a request over
// words, a point of the timeline or the whole transcript into edit commands
// and applies them through the edit road (edit_road.h) as one undo step.
//
//   toggleStrikeWords, restoreStrikeWords  the words' ranges | apply
//   addChapter                             new annotation id | apply
//   addClip, addLabel, addLabels           word order | new annotation id(s) | apply
//   addConnectedClip                       new connected-clip id | lane | tick grid | apply
//   strikeSilences, strikeFillers,         the service's commands | apply as one
//   correctAllMatches, strikeTakes           Compound, or nothing when there are none
//
// Annotation ids and connected-clip ids are consumed when taken, so a refused
// command still uses its id up. An operation that finds nothing to apply
// answers a count of 0 with the current undo state, announces nothing and
// leaves the undo history and the project file as they were.
#pragma once

#include <optional>
#include <utility>

#include "core/edit/edit_model.h"
#include "core/edit/ids.h"
#include "core/edit/timeline.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"

namespace vc {

// Where a new connected clip goes without a frame: centred, 80 % of the canvas.
inline constexpr ConnectedFrame kDefaultConnectedFrame{5000, 5000, 8000};

// The two words of a range in time order: swapped when both are source words
// and the second starts before the first, else as given (the edit model
// refuses an unknown id).
std::pair<WordId, WordId> words_in_time_order(const EditModel& model, WordId start, WordId end);

// An empty range list: invalid_command "addLabels needs at least one range".
std::optional<IpcError> check_add_labels(const ops::AddLabels& op);
// The minimum duration as a time: arithmetic "denominator must be positive,
// got 0", then "numerator must be non-negative, got -1".
std::optional<IpcError> check_strike_silences(const ops::StrikeSilences& op);

ReplyOutcome toggle_strike_words_op(OpContext& context, ops::ToggleStrikeWords& op);
ReplyOutcome restore_strike_words_op(OpContext& context, ops::RestoreStrikeWords& op);
ReplyOutcome add_chapter_op(OpContext& context, ops::AddChapter& op);
// The new range replaces every existing one in the same step.
ReplyOutcome add_clip_op(OpContext& context, ops::AddExportRange& op);
ReplyOutcome add_label_op(OpContext& context, ops::AddLabel& op);
// One id per range in request order; a store failure stops the loop.
ReplyOutcome add_labels_op(OpContext& context, ops::AddLabels& op);
// Without a lane, the lowest free one; without a frame, kDefaultConnectedFrame.
ReplyOutcome add_connected_clip_op(OpContext& context, ops::AddConnectedClip& op);
// Silence and no-speech regions longer than the minimum, none of them cut yet.
ReplyOutcome strike_silences_op(OpContext& context, ops::StrikeSilences& op);
// The project's vocabulary is read before the model is looked at.
ReplyOutcome strike_fillers_op(OpContext& context, ops::StrikeFillers& op);
ReplyOutcome correct_all_matches_op(OpContext& context, ops::CorrectAllMatches& op);
// A keeper past the end of the takes is refused, not answered as nothing struck.
ReplyOutcome strike_takes_op(OpContext& context, ops::StrikeTakes& op);

}  // namespace vc
