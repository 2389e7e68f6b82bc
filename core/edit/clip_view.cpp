/*
 * Copies clip records into the view structs, putting tick counts beside the clips' exact times.
 * Ordinary clips and their transitions use saturating ticks, while connected clips use exact ticks
 * and fall back to 0 or to an absent value. No state is kept: the caller works out the placements
 * first and passes them in.
 */
#include "core/edit/clip_view.h"

#include <algorithm>

#include "core/time/tick_grid.h"

namespace vc {

namespace {

std::optional<TransitionSpecView> spec_view(const std::optional<TransitionSpec>& spec) {
  if (!spec) return std::nullopt;
  return TransitionSpecView{spec->kind, spec->duration, saturating_ticks(spec->duration)};
}

}  // namespace

ClipView clip_view(const ClipRecord& clip) {
  ClipView view;
  view.id = clip.id;
  view.source_in = clip.source_in;
  view.source_out = clip.source_out;
  view.source_in_ticks = saturating_ticks(clip.source_in);
  view.source_out_ticks = saturating_ticks(clip.source_out);
  view.struck = clip.struck;
  view.through_edit = clip.through_edit;
  // Video and audio are optional separately, so a present tail transition may still have one of
  // them empty.
  if (clip.tail_transition) {
    view.tail_transition = TailTransitionView{spec_view(clip.tail_transition->video),
                                              spec_view(clip.tail_transition->audio)};
  }
  view.zoom = clip.zoom;
  return view;
}

ConnectedClipView connected_clip_view(const ConnectedClip& connected,
                                      const std::vector<ConnectedPlacement>& placements) {
  ConnectedClipView view;
  view.id = connected.id;
  view.clip = connected.clip;
  view.at = connected.at;
  // A 0 here can mean a real zero or an off-grid time; the exact `at` copied above tells them
  // apart.
  view.at_ticks = exact_ticks(connected.at).value_or(0);
  view.duration = connected.duration;
  view.duration_ticks = exact_ticks(connected.duration).value_or(0);
  view.lane = connected.lane;
  view.frame = connected.frame;
  view.content = connected.content;
  auto placement = std::find_if(placements.begin(), placements.end(),
                                [&](const ConnectedPlacement& p) { return p.id == connected.id; });
  // A match without a span leaves the view inactive, with both tick fields empty.
  if (placement != placements.end() && placement->span) {
    view.active = true;
    // Kept optional, so an active clip can still lack a start or end when that time is not exact
    // in ticks.
    view.start_ticks = exact_ticks(placement->span->start);
    view.end_ticks = exact_ticks(placement->span->end);
  }
  return view;
}

std::vector<ClipView> clip_tick_views(const std::vector<ClipRecord>& clips) {
  std::vector<ClipView> views;
  views.reserve(clips.size());
  for (const ClipRecord& clip : clips) views.push_back(clip_view(clip));
  return views;
}

}  // namespace vc
