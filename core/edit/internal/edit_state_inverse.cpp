// The inverses of the commands that change the timeline. They are read from the
// timeline before the command; undo puts the clips back from the restore steps,
// so these inverses change nothing in the edit state when applied.
#include "core/edit/internal/edit_state_inverse.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/overloaded.h"
#include "core/edit/edit_state.h"
#include "core/edit/internal/seam.h"
#include "core/edit/internal/structural_steps.h"
#include "core/edit/internal/timeline_trim.h"
#include "core/edit/internal/word_range_spans.h"

namespace vc {

namespace {

using CommandResult = std::expected<Command, EditError>;

Direction opposite(Direction direction) {
  return direction == Direction::Later ? Direction::Earlier : Direction::Later;
}

// The result refers into `transition`, so it holds good only while that record lives; tail_spec
// copies it out.
const std::optional<TransitionSpec>& facet_spec(const Transition& transition,
                                                TransitionFacet facet) {
  return facet == TransitionFacet::Video ? transition.video : transition.audio;
}

// None stands for two cases that the inverses treat alike: the clip has no tail transition, or it
// has one without this facet.
std::optional<TransitionSpec> tail_spec(const ClipRecord& clip, TransitionFacet facet) {
  if (!clip.tail_transition) return std::nullopt;
  return facet_spec(*clip.tail_transition, facet);
}

Command structural(StructuralCommand command) {
  return Command{std::move(command)};
}
Command connected(ConnectedCommand command) {
  return Command{std::move(command)};
}

// `timeline` must still be in its state before the command, as the old values are read from it.
// The lambdas name CommandResult as their return type because std::visit needs one type from all
// of them, and some can return an error.
[[nodiscard]] CommandResult structural_inverse(const Timeline& timeline,
                                               const SourceTranscript& source,
                                               const WordTimeIndex& word_times,
                                               const StructuralCommand& command) {
  return std::visit(
      Overloaded{
          [&](const DeleteWords& c) -> CommandResult {
            // Each span of words gets a RestoreRegion of its own; a failure to find the spans is
            // passed on.
            auto spans = word_spans_by_run(source, word_times, timeline.clips, c.words);
            if (!spans) return std::unexpected(spans.error());
            return single_or_list_command(restore_region_commands(*std::move(spans)));
          },
          [&](const ToggleStrike& c) -> CommandResult { return structural(c); },
          [&](const RestoreRegion& c) -> CommandResult { return structural(c); },
          [&](const RestoreStrike& c) -> CommandResult {
            // unstrike_range clears strikes over the widened range, not the one asked for, so the
            // strikes to bring back are read over that same range. With a single struck clip [4,
            // 10), no words and c.range [5, 6), the range widens to [4, 10) and the inverse
            // strikes all of it.
            const TimeRange widened = widen_restore_range(timeline.clips, c.range, source);
            return Command{Compound{strike_commands_in_range(timeline.clips, widened)}};
          },
          [&](const BladeAt& c) -> CommandResult {
            return structural(HealAt{rational_reduce(c.at)});
          },
          [&](const HealAt& c) -> CommandResult {
            return structural(BladeAt{rational_reduce(c.at)});
          },
          [&](const TrimBoundary& c) -> CommandResult {
            // The inverse names the boundary by its place after the move, then goes the other way
            // by the same amount. Naming the old place would point at a boundary that is no longer
            // there.
            auto moved = boundary_move_target(c.boundary, c.by, c.dir);
            if (!moved) return std::unexpected(moved.error());
            return structural(TrimBoundary{*moved, c.by, opposite(c.dir)});
          },
          [&](const NudgeCutPoint& c) -> CommandResult {
            auto moved = boundary_move_target(c.cut, c.by, c.dir);
            if (!moved) return std::unexpected(moved.error());
            return structural(NudgeCutPoint{*moved, c.by, opposite(c.dir)});
          },
          [&](const TrimClipIn& c) -> CommandResult {
            // The in point goes back to where it is now. For a clip that is not in the list, c.to
            // is used, which gives the command itself back.
            const ClipRecord* clip = find_clip(timeline.clips, c.clip);
            return structural(TrimClipIn{c.clip, clip ? clip->source_in : c.to, c.cut});
          },
          [&](const TrimClipOut& c) -> CommandResult {
            const ClipRecord* clip = find_clip(timeline.clips, c.clip);
            return structural(TrimClipOut{c.clip, clip ? clip->source_out : c.to, c.cut});
          },
          [&](const RollEdit& c) -> CommandResult {
            // The old value is the named clip's source_out, the out point that the roll shifts.
            const ClipRecord* clip = find_clip(timeline.clips, c.clip);
            return structural(RollEdit{c.clip, clip ? clip->source_out : c.to, c.cut});
          },
          [&](const DeleteClips& c) -> CommandResult {
            // A clip named twice yields one range, so the compound holds one restore command per
            // clip. An unknown or struck clip is an error here.
            auto ranges = clip_ranges_to_delete(timeline.clips, c.clips);
            if (!ranges) return std::unexpected(ranges.error());
            return Command{Compound{
                restore_commands_for_ranges(*std::move(ranges), c.cut == TrimCut::Remove)}};
          },
          [&](const MoveClips& c) -> CommandResult {
            const auto& clips = timeline.clips;
            // The run goes back in front of the clip that follows it now. In the list 1 2 3 4, a
            // move of 2 to 3 before 1 is undone by moving 2 to 3 before 4. A run at the end has no
            // follower, and `before` stays empty, which move_clip_run takes as the end of the
            // list.
            auto last = std::ranges::find(clips, c.last, &ClipRecord::id);
            std::optional<ClipId> before;
            if (last != clips.end() && std::next(last) != clips.end()) before = std::next(last)->id;
            return structural(MoveClips{c.first, c.last, before});
          },
      },
      command);
}

// SetTransition when the seam's outgoing clip has a spec for the facet to go
// back to, else RemoveTransition.
Command seam_inverse(const Timeline& timeline, const TimeRange& seam, TransitionFacet facet) {
  // When no edit point matches, `outgoing` stays null and the result is a RemoveTransition, not an
  // error.
  const auto found = find_seam(timeline.clips, seam);
  const ClipRecord* outgoing = found ? find_clip(timeline.clips, found->outgoing) : nullptr;
  if (outgoing != nullptr) {
    if (auto spec = tail_spec(*outgoing, facet)) {
      return Command{TransitionCommand{SetTransition{seam, facet, *spec}}};
    }
  }
  return Command{TransitionCommand{RemoveTransition{seam, facet}}};
}

// Unlike seam_inverse, this looks its clip up by id and reports UnknownClip when the list lacks
// it.
[[nodiscard]] CommandResult tail_inverse(const Timeline& timeline, ClipId id,
                                         TransitionFacet facet) {
  const ClipRecord* clip = find_clip(timeline.clips, id);
  if (clip == nullptr) return std::unexpected(edit_error(EditErrorKind::UnknownClip, id));
  if (auto spec = tail_spec(*clip, facet)) {
    return Command{TransitionCommand{SetTailTransition{id, facet, *spec}}};
  }
  return Command{TransitionCommand{RemoveTailTransition{id, facet}}};
}

// The inverse_from overloads read the value that the command is about to overwrite. They are
// called from a generic lambda, so a new kind of connected command needs its own overload here or
// the visit does not compile.
ConnectedCommand inverse_from(const ConnectedClip& current, const MoveConnectedClip& c) {
  return MoveConnectedClip{c.id, current.clip, current.at};
}
ConnectedCommand inverse_from(const ConnectedClip& current, const SetConnectedClipDuration& c) {
  return SetConnectedClipDuration{c.id, current.duration};
}
ConnectedCommand inverse_from(const ConnectedClip& current, const SetConnectedClipLane& c) {
  return SetConnectedClipLane{c.id, current.lane};
}
ConnectedCommand inverse_from(const ConnectedClip& current, const SetConnectedClipFrame& c) {
  return SetConnectedClipFrame{c.id, current.frame};
}
ConnectedCommand inverse_from(const ConnectedClip& current, const SetConnectedClipContent& c) {
  return SetConnectedClipContent{c.id, current.content};
}
// The whole record is carried, id included, so that the clip can be added back as it was.
ConnectedCommand inverse_from(const ConnectedClip& current, const DeleteConnectedClip&) {
  return AddConnectedClip{current};
}

}  // namespace

std::expected<Command, EditError> timeline_command_inverse(const Timeline& timeline,
                                                           const SourceTranscript& source,
                                                           const WordTimeIndex& word_times,
                                                           const StructuralCommand& command) {
  return structural_inverse(timeline, source, word_times, command);
}

std::expected<Command, EditError> timeline_command_inverse(const Timeline& timeline,
                                                           const SourceTranscript&,
                                                           const TransitionCommand& command) {
  // Setting and removing share an inverse, since the way back depends on the transition now in
  // place, not on the new one. Setting over an old spec gives a Set with the old spec; setting
  // where there was none gives a Remove.
  return std::visit(
      Overloaded{
          [&](const SetTransition& c) -> CommandResult {
            return seam_inverse(timeline, c.seam, c.facet);
          },
          [&](const RemoveTransition& c) -> CommandResult {
            return seam_inverse(timeline, c.seam, c.facet);
          },
          [&](const SetTailTransition& c) { return tail_inverse(timeline, c.clip, c.facet); },
          [&](const RemoveTailTransition& c) { return tail_inverse(timeline, c.clip, c.facet); },
      },
      command);
}

std::expected<Command, EditError> timeline_command_inverse(const Timeline& timeline,
                                                           const SourceTranscript&,
                                                           const FramingCommand& command) {
  // std::get throws if the command holds another alternative, so a new framing command needs a
  // branch of its own here.
  const auto& zoom = std::get<SetClipZoom>(command);
  const ClipRecord* clip = find_clip(timeline.clips, zoom.clip);
  // An empty zoom is a value to go back to; an unknown clip gives the same.
  return Command{FramingCommand{SetClipZoom{zoom.clip, clip ? clip->zoom : std::nullopt}}};
}

// A connected clip that is not on the timeline gives the command itself back;
// the timeline has refused such a command already.
std::expected<Command, EditError> timeline_command_inverse(const Timeline& timeline,
                                                           const SourceTranscript&,
                                                           const ConnectedCommand& command) {
  // An added clip needs only its id to be undone; the generic lambda takes the other commands.
  return std::visit(
      Overloaded{
          [&](const AddConnectedClip& c) { return connected(DeleteConnectedClip{c.connected.id}); },
          [&](const auto& c) {
            const ConnectedClip* current = find_connected(timeline.connected, c.id);
            return connected(current ? inverse_from(*current, c) : command);
          },
      },
      command);
}

std::vector<Command> strike_commands_in_range(const std::vector<ClipRecord>& clips,
                                              const TimeRange& range) {
  std::vector<TimeRange> parts;
  for (const ClipRecord& clip : clips) {
    if (!clip.struck) continue;
    // A struck clip [4, 10) and the range [1, 5) give [4, 5). A clip ending at 2 against a range
    // starting at 2 gives start = end, which the test below drops.
    const Rational start = std::max(clip.source_in, range.start);
    const Rational end = std::min(clip.source_out, range.end);
    if (start < end) parts.push_back({start, end});
  }
  return toggle_strike_commands(std::move(parts));
}

std::vector<Command> restore_commands_for_ranges(std::vector<TimeRange> ranges, bool removed) {
  // Removed material has left the clip list, while struck material is still in it with its flag
  // set, so the two need different commands.
  if (removed) return restore_region_commands(std::move(ranges));
  return restore_strike_commands(std::move(ranges));
}

}  // namespace vc
