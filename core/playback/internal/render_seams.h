// The seam arithmetic both programme renderers share: the render stream lays
// it over the lengths the plan's times give, the whole-programme render over
// the lengths its decodes give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "core/edit/render_plan.h"
#include "core/playback/render_stream.h"

namespace vc {

// The plan's play ranges in order, and its crossfade windows in plan order:
// the j-th window belongs to seam j, between plays j and j + 1. Later seams
// have none.
struct PlanSeams {
  std::vector<TimeRange> plays;
  std::vector<CrossfadeWindow> fades;
};

// "render plan has no play segments" when the plan plays nothing.
[[nodiscard]] std::expected<PlanSeams, RenderStreamError> split_render_plan(const RenderPlan& plan);

// Seam j's window, none at a hard cut.
const CrossfadeWindow* seam_window(const PlanSeams& seams, size_t seam);

// The frames a seam's crossfade takes from each neighbour: floor(rate ×
// window duration), never negative, cut to the shorter neighbour; 0 without
// a window.
int64_t seam_crossfade_frames(const CrossfadeWindow* window, uint32_t rate, int64_t before,
                              int64_t after);

// Segment j loses `in` frames to the seam before it and `out` to the one
// after; fails when it has fewer.
[[nodiscard]] std::expected<void, RenderStreamError> check_segment_seams(uint64_t segment,
                                                                         int64_t length, int64_t in,
                                                                         int64_t out);

}  // namespace vc
