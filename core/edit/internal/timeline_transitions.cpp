// A transition lives on the outgoing side of an edit point, as the tail transition
// of the clip the programme leaves. Only the audio facet plays; a video facet can be
// cleared but not set.
#include "core/edit/internal/timeline_transitions.h"

#include <algorithm>

#include "core/base/overloaded.h"
#include "core/edit/internal/seam.h"
#include "core/edit/internal/structural_steps.h"
#include "core/edit/internal/timeline_commands.h"

namespace vc {

namespace {

using Result = std::expected<void, EditError>;

// The spec with its duration reduced. A duration whose parts no rational may have
// is refused as the edit model refuses it, so it is never stored.
[[nodiscard]] std::expected<TransitionSpec, EditError> crossfade_spec(const TransitionSpec& spec,
                                                                      TransitionFacet facet) {
  if (facet == TransitionFacet::Video) return std::unexpected(edit_error(spec.kind, facet));
  const Rational duration = reduced_command_time(spec.duration);
  if (!has_valid_signs(duration)) {
    return std::unexpected(edit_error(rational_from_parts(duration.num, duration.den).error()));
  }
  return TransitionSpec{spec.kind, duration};
}

// Replaces one facet and keeps the other; a transition left with neither facet is
// stored as none.
void replace_facet(ClipRecord& clip, TransitionFacet facet, std::optional<TransitionSpec> spec) {
  Transition tail = clip.tail_transition.value_or(Transition{});
  (facet == TransitionFacet::Video ? tail.video : tail.audio) = std::move(spec);
  if (tail.video || tail.audio) {
    clip.tail_transition = std::move(tail);
  } else {
    clip.tail_transition.reset();
  }
}

// The clip by id, with the restore step of its own range taken; a struck clip is
// accepted.
[[nodiscard]] std::expected<ClipRecord*, EditError> clip_to_change(TimelineChange& change,
                                                                   ClipId id) {
  auto& clips = change.clips();
  ClipRecord* clip = find_clip(clips, id);
  if (clip == nullptr) return std::unexpected(edit_error(EditErrorKind::UnknownClip, id));
  change.restore_steps.push_back(
      restore_step_for_range(clips, {clip->source_in, clip->source_out}));
  return clip;
}

[[nodiscard]] Result set_tail(TimelineChange& change, ClipId id, TransitionFacet facet,
                              std::optional<TransitionSpec> spec) {
  auto clip = clip_to_change(change, id);
  if (!clip) return std::unexpected(clip.error());
  replace_facet(**clip, facet, std::move(spec));
  return {};
}

// A seam that matches no edit point is no error: the command changes nothing and
// takes no restore step.
[[nodiscard]] Result set_at_seam(TimelineChange& change, const TimeRange& seam,
                                 TransitionFacet facet, std::optional<TransitionSpec> spec) {
  auto& clips = change.clips();
  const auto found = find_seam(clips, seam);
  if (!found) return {};
  change.restore_steps.push_back(restore_step_for_range(clips, found->gap));
  replace_facet(*find_clip(clips, found->outgoing), facet, std::move(spec));
  return {};
}

// A fraction of the frame: a positive denominator, a numerator from 0 to it.
bool inside_frame(const Rational& r) {
  return has_valid_signs(r) && r.num <= r.den;
}

bool valid_zoom(const ClipZoom& zoom) {
  return kZoomPercentMin <= zoom.percent && zoom.percent <= kZoomPercentMax &&
         inside_frame(zoom.anchor.x) && inside_frame(zoom.anchor.y);
}

[[nodiscard]] Result set_clip_zoom(TimelineChange& change, const SetClipZoom& command) {
  if (command.zoom && !valid_zoom(*command.zoom)) {
    return std::unexpected(edit_error(EditErrorKind::InvalidZoom));
  }
  auto clip = clip_to_change(change, command.clip);
  if (!clip) return std::unexpected(clip.error());
  (*clip)->zoom.reset();
  if (const auto& zoom = command.zoom) {
    (*clip)->zoom =
        ClipZoom{zoom->percent, {rational_reduce(zoom->anchor.x), rational_reduce(zoom->anchor.y)}};
  }
  // Neighbours kept apart only by their zooms join once the zooms agree.
  canonicalise_clips(change.clips());
  return {};
}

}  // namespace

std::expected<void, EditError> apply_transition_command(TimelineChange& change,
                                                        const TransitionCommand& command) {
  return std::visit(Overloaded{
                        [&](const SetTransition& c) -> Result {
                          auto spec = crossfade_spec(c.spec, c.facet);
                          if (!spec) return std::unexpected(spec.error());
                          return set_at_seam(change, c.seam, c.facet, *spec);
                        },
                        [&](const RemoveTransition& c) {
                          return set_at_seam(change, c.seam, c.facet, std::nullopt);
                        },
                        [&](const SetTailTransition& c) -> Result {
                          auto spec = crossfade_spec(c.spec, c.facet);
                          if (!spec) return std::unexpected(spec.error());
                          return set_tail(change, c.clip, c.facet, *spec);
                        },
                        [&](const RemoveTailTransition& c) {
                          return set_tail(change, c.clip, c.facet, std::nullopt);
                        },
                    },
                    command);
}

std::expected<void, EditError> apply_framing_command(TimelineChange& change,
                                                     const FramingCommand& command) {
  return set_clip_zoom(change, std::get<SetClipZoom>(command));
}

}  // namespace vc
