/*
 * Turns a timeline into an ordered list of play and crossfade steps, and cuts such a list down to
 * an output-time window. Building walks the kept segments with a running output position, which
 * each segment advances by its length and crossfades leave alone. Restricting walks the finished
 * steps, maps the surviving part of each play step back to source time and lays the parts end to
 * end from 0. Rational errors end either walk and go to the caller.
 */
#include "core/edit/render_plan.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vc {

namespace {

// a + (b - c), for b >= c.
[[nodiscard]] std::expected<Rational, RationalError> shifted(const Rational& a, const Rational& b,
                                                             const Rational& c) {
  // For example, a = 4, b = 10 and c = 6 give 8. An error from either operation is passed on.
  auto offset = rational_saturating_sub(b, c);
  if (!offset) return offset;
  return rational_add(a, *offset);
}

}  // namespace

std::expected<RenderPlan, RationalError> build_render_plan(const Rational& source_duration,
                                                           const Timeline* timeline) {
  auto kept = compute_kept_segments(source_duration, timeline);
  if (!kept) return std::unexpected(kept.error());
  std::vector<CrossfadeWindow> windows;
  if (timeline != nullptr) {
    auto computed = crossfade_windows(*timeline);
    if (!computed) return std::unexpected(computed.error());
    windows = std::move(*computed);
  }

  RenderPlan plan;
  plan.steps.reserve(kept->segments.size() + windows.size());
  Rational position{0, 1};
  std::size_t window = 0;
  for (std::size_t i = 0; i < kept->segments.size(); ++i) {
    const KeptSegment& segment = kept->segments[i];
    // Windows are matched to seams purely by order: the first goes before the second segment, and
    // so on. Without a timeline there are none, and the bound check keeps the index inside the
    // list.
    if (i > 0 && window < windows.size()) plan.steps.emplace_back(CrossfadeStep{windows[window++]});
    plan.steps.emplace_back(PlayStep{position, segment});
    auto next = shifted(position, segment.end, segment.start);
    if (!next) return std::unexpected(next.error());
    position = *next;
  }
  // Taken from the clips, not the kept segments, so clips that play as one step keep their
  // separate zooms.
  if (timeline != nullptr) plan.zooms = zoom_spans(timeline->clips);
  plan.output_duration = position;
  plan.source_duration = source_duration;
  return plan;
}

RenderPlan render_plan_without_zooms(const RenderPlan& plan) {
  return RenderPlan{plan.steps, {}, plan.output_duration, plan.source_duration};
}

std::expected<std::optional<RenderPlan>, RationalError> plan_program_segments(
    const RenderPlan& plan, const OutputRange& range) {
  RenderPlan restricted{{}, plan.zooms, Rational{0, 1}, plan.source_duration};
  // The crossfade before the next play step, and whether the range kept the
  // end of the play step before it.
  const CrossfadeStep* pending = nullptr;
  bool kept_whole_end = false;
  for (const RenderStep& step : plan.steps) {
    const PlayStep* play = std::get_if<PlayStep>(&step);
    if (play == nullptr) {
      pending = &std::get<CrossfadeStep>(step);
      continue;
    }
    const Rational& from = play->output_start;
    auto to = shifted(from, play->source.end, play->source.start);
    if (!to) return std::unexpected(to.error());
    const Rational clip_start = std::max(from, range.start);
    const Rational clip_end = range.end ? std::min(*to, *range.end) : *to;
    // Both sides must be uncut at the seam: the previous step kept its end and this one keeps its
    // start. This has to be read before the flag is cleared below.
    const bool seam_inside = kept_whole_end && clip_start == from;
    // Cleared even when this play step is dropped, so a crossfade cannot attach to a later one.
    const CrossfadeStep* fade = std::exchange(pending, nullptr);
    kept_whole_end = false;
    if (!(clip_start < clip_end)) continue;
    // With source 6 to 10 playing from output 4, a range starting at 5 gives 6 + (5 - 4) = 7.
    auto source_start = shifted(play->source.start, clip_start, from);
    if (!source_start) return std::unexpected(source_start.error());
    auto source_end = shifted(play->source.start, clip_end, from);
    if (!source_end) return std::unexpected(source_end.error());
    const Rational output_start = restricted.output_duration;
    auto next = shifted(output_start, clip_end, clip_start);
    if (!next) return std::unexpected(next.error());
    // A seam inside the range keeps its crossfade, at its place in the range.
    if (seam_inside && fade != nullptr) {
      // Only the seam moves. The source times and the duration stay, even when the range shortens
      // the step after it.
      CrossfadeStep kept = *fade;
      kept.window.output_seam = output_start;
      restricted.steps.emplace_back(kept);
    }
    restricted.steps.emplace_back(PlayStep{output_start, {*source_start, *source_end}});
    restricted.output_duration = *next;
    kept_whole_end = clip_end == *to;
  }
  if (restricted.steps.empty()) return std::optional<RenderPlan>{};
  return std::optional<RenderPlan>{std::move(restricted)};
}

std::vector<ZoomSpan> zoom_spans(const std::vector<ClipRecord>& clips) {
  std::vector<ZoomSpan> spans;
  for (const ClipRecord& clip : clips) {
    // A reversed clip plays nothing, so it frames nothing either.
    if (clip.struck || clip.source_out < clip.source_in || !clip.zoom) continue;
    spans.push_back({{clip.source_in, clip.source_out}, *clip.zoom});
  }
  return spans;
}

}  // namespace vc
