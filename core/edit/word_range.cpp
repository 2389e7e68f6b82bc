/*
 * Turns word ids, or points given as a clip and a time, into commands, and reads transition times
 * off the clip list. The strike builders turn words into spans, choose spans by the clips beneath
 * them and wrap one command per span. The move builder tries its blades on a copy of the timeline
 * first, because the clips it must name may exist only after those blades. Clip ids in a move
 * therefore belong to the timeline state it was built from.
 */
#include "core/edit/word_range.h"

#include <algorithm>
#include <limits>

#include "core/edit/edit_model.h"
#include "core/edit/internal/clip_index.h"
#include "core/edit/internal/timeline_apply.h"
#include "core/edit/internal/timeline_commands.h"
#include "core/edit/internal/word_range_spans.h"
#include "core/edit/timeline_change.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

// The static empty list lets a model without a timeline go through the same code. The reference
// points into the model, so it lasts only as long as the model's timeline does.
const std::vector<ClipRecord>& model_clips(const EditModel& model) {
  static const std::vector<ClipRecord> kNoClips;
  return model.edit_state.timeline ? model.edit_state.timeline->timeline.clips : kNoClips;
}

// Gives the first match in list order, which after a move need not be the earliest in source time.
// The pointer is good only while the vector is neither changed nor destroyed.
const ClipRecord* clip_where(const std::vector<ClipRecord>& clips, auto matches) {
  auto found = std::find_if(clips.begin(), clips.end(), matches);
  return found == clips.end() ? nullptr : &*found;
}

struct MovePoint {
  ClipId clip;
  Rational at;
  bool is_start;  // a start lies in [in, out), the end in (in, out]
};

// The times of the points that lie strictly inside their clip, each once, in the
// order of the points.
[[nodiscard]] std::expected<std::vector<Rational>, EditError> blade_times(
    const std::vector<ClipRecord>& clips, const std::vector<MovePoint>& points) {
  std::vector<Rational> blades;
  for (const MovePoint& point : points) {
    const ClipRecord* clip =
        clip_where(clips, [&](const ClipRecord& c) { return c.id == point.clip; });
    if (!clip) return std::unexpected(edit_error(EditErrorKind::UnknownClip, point.clip));
    // For a clip over [4, 8) a start at 4 passes and one at 8 is refused, while an end at 8 passes
    // and one at 4 is refused. A range thus cannot begin or finish with an empty piece of a clip.
    const bool inside = point.is_start ? clip->source_in <= point.at && point.at < clip->source_out
                                       : clip->source_in < point.at && point.at <= clip->source_out;
    if (!inside) return std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove));
    const bool on_edge =
        point.is_start ? point.at == clip->source_in : point.at == clip->source_out;
    // A point on its clip's own edge already has a cut there. Two points at the same time, such as
    // `from` and `before` both at 6, need one blade between them.
    if (on_edge || std::find(blades.begin(), blades.end(), point.at) != blades.end()) continue;
    blades.push_back(point.at);
  }
  return blades;
}

}  // namespace

std::expected<Command, EditError> toggle_strike_words_command(const EditModel& model,
                                                              const std::vector<WordId>& ids) {
  const auto& clips = model_clips(model);
  auto spans = word_spans_by_run(model.transcript, model.word_times, clips, ids);
  if (!spans) return std::unexpected(spans.error());
  // Once one span touches playing material the others are dropped, so a mixed selection strikes
  // and does not restore its struck spans in the same step.
  std::vector<TimeRange> touching = ranges_over_kept_clips(*spans, clips);
  return single_or_list_command(
      toggle_strike_commands(touching.empty() ? *std::move(spans) : std::move(touching)));
}

std::expected<Command, EditError> restore_strike_words_command(const EditModel& model,
                                                               const std::vector<WordId>& ids) {
  const auto& clips = model_clips(model);
  auto spans = word_spans_by_run(model.transcript, model.word_times, clips, ids);
  if (!spans) return std::unexpected(spans.error());
  std::vector<TimeRange> touching = ranges_over_struck_clips(*spans, clips);
  // A successful lookup has at least one span, because an empty id list is refused with an error
  // above; front() relies on that.
  if (touching.empty()) touching = {spans->front()};
  return single_or_list_command(restore_strike_commands(std::move(touching)));
}

std::expected<Command, EditError> move_range_in_timeline(const EditModel& model,
                                                         const RangePoint& from,
                                                         const RangePoint& to,
                                                         const std::optional<RangePoint>& before) {
  // The order matters: the lookups below read `from` as points[0], `to` as points[1] and `before`
  // as points[2]. They compare the same reduced times that the blades use.
  std::vector<MovePoint> points{{from.clip, reduced_command_time(from.at), true},
                                {to.clip, reduced_command_time(to.at), false}};
  if (before) points.push_back({before->clip, reduced_command_time(before->at), true});

  auto blades = blade_times(model_clips(model), points);
  if (!blades) return std::unexpected(blades.error());

  Compound compound;
  for (const Rational& t : *blades) compound.commands.emplace_back(StructuralCommand{BladeAt{t}});

  // The blades go onto a copy, prepared as a command is; blades make no real cut,
  // so no birth transition plays a part.
  std::optional<Shadow> bladed;
  if (!blades->empty()) {
    // A blade time comes only from a clip that was found, so the model has a timeline here and the
    // copy holds a value.
    bladed = model.edit_state.timeline;
    ClipIdSource ids = ClipIdSource::recording();
    std::vector<TimelineRestoreStep> steps;
    std::optional<std::vector<ConnectedClip>> saved;
    TimelineChange change{
        model.transcript, model.word_times, &*bladed, std::nullopt, ids, steps, saved};
    // The compound is copied into the trial command because the move is still to be added to the
    // original.
    if (auto applied = apply_to_timeline(change, Command{compound}); !applied) {
      return std::unexpected(applied.error());
    }
  }
  // The copy is declared outside the block above so that this reference and the clip pointers
  // taken from it stay valid to the end.
  const auto& clips = bladed ? bladed->timeline.clips : model_clips(model);

  // Every point now lies on an edge, so clips are found by their edges and not by the ids given.
  // With [0, 4) bladed at 2, an end point at 2 finds the piece [0, 2), whatever id it received.
  const ClipRecord* last =
      clip_where(clips, [&](const ClipRecord& c) { return c.source_out == points[1].at; });
  const ClipRecord* first =
      clip_where(clips, [&](const ClipRecord& c) { return c.source_in == points[0].at; });
  const ClipRecord* before_clip =
      before ? clip_where(clips, [&](const ClipRecord& c) { return c.source_in == points[2].at; })
             : nullptr;
  if (!last || !first || (before && !before_clip)) {
    return std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove));
  }

  MoveClips move{first->id, last->id, std::nullopt};
  if (before_clip) move.before = before_clip->id;
  if (compound.commands.empty()) return Command{StructuralCommand{move}};
  // The move goes last, as the ids it names may not exist until the blades before it have been
  // applied.
  compound.commands.emplace_back(StructuralCommand{move});
  return Command{std::move(compound)};
}

std::vector<TransitionView> transition_views(const Timeline* timeline) {
  std::vector<TransitionView> views;
  if (!timeline) return views;
  const ClipRecord* outgoing = nullptr;
  for (const ClipRecord& incoming : timeline->clips) {
    if (incoming.struck) continue;
    // Struck clips are skipped, so the playing clips on either side of one form a pair. Where the
    // source runs on without a jump there is no real cut and the transition is not reported, nor
    // is that of the last playing clip, which has no partner.
    if (outgoing && outgoing->source_out != incoming.source_in && outgoing->tail_transition) {
      const auto& audio = outgoing->tail_transition->audio;
      views.push_back({rational_to_rounded_millis(outgoing->source_out),
                       rational_to_rounded_millis(incoming.source_in),
                       audio ? std::optional<int64_t>{rational_to_rounded_millis(audio->duration)}
                             : std::nullopt});
    }
    outgoing = &incoming;
  }
  return views;
}

}  // namespace vc
