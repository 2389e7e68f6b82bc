/*
 * Splits a render plan into its play ranges and crossfade windows, then does the frame arithmetic
 * at the seams between plays. A window becomes a frame count bounded by its two neighbours, and a
 * segment's length is checked against what the seams on both sides take from it.
 */
#include "core/playback/internal/render_seams.h"

#include <algorithm>
#include <limits>

namespace vc {

std::expected<PlanSeams, RenderStreamError> split_render_plan(const RenderPlan& plan) {
  PlanSeams seams;
  for (const RenderStep& step : plan.steps) {
    if (const auto* play = std::get_if<PlayStep>(&step)) {
      seams.plays.push_back(play->source);
    } else {
      seams.fades.push_back(std::get<CrossfadeStep>(step).window);
    }
  }
  if (seams.plays.empty()) return std::unexpected(RenderStreamError{NoPlaySegments{}});
  return seams;
}

const CrossfadeWindow* seam_window(const PlanSeams& seams, size_t seam) {
  return seam < seams.fades.size() ? &seams.fades[seam] : nullptr;
}

int64_t seam_crossfade_frames(const CrossfadeWindow* window, uint32_t rate, int64_t before,
                              int64_t after) {
  if (window == nullptr || window->duration.den <= 0) return 0;
  // The 128-bit product cannot overflow before the division: 48000 × 1001 / 30000 is 1601.6, which
  // gives 1601 frames.
  const i128 wanted = i128{rate} * window->duration.num / window->duration.den;
  const auto frames =
      static_cast<int64_t>(std::clamp<i128>(wanted, 0, std::numeric_limits<int64_t>::max()));
  return std::min({frames, before, after});
}

std::expected<void, RenderStreamError> check_segment_seams(uint64_t segment, int64_t length,
                                                           int64_t in, int64_t out) {
  // seam_crossfade_frames bounds each seam on its own, so two seams can still ask too much of one
  // segment: 60 in and 50 out fail on 100 frames. An exact fit passes.
  if (length < in + out) {
    return std::unexpected(RenderStreamError{SegmentShorterThanSeams{segment, length, in + out}});
  }
  return {};
}

}  // namespace vc
