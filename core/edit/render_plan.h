// The render plan: the one description of the edited programme that playback,
// preview, analysis and export follow. A plan owns copies of everything it holds,
// so jobs read it without the edit.
#pragma once

#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "core/edit/kept_segments.h"
#include "core/edit/timeline.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

// Play one kept source segment from `output_start` on.
struct PlayStep {
  Rational output_start{};
  TimeRange source{};
  bool operator==(const PlayStep&) const = default;
};

// The seam between the play steps on either side of it.
struct CrossfadeStep {
  CrossfadeWindow window{};
  bool operator==(const CrossfadeStep&) const = default;
};

using RenderStep = std::variant<PlayStep, CrossfadeStep>;

// The zoom of one zoomed clip, over its source range.
struct ZoomSpan {
  TimeRange source{};
  ClipZoom zoom{};
  bool operator==(const ZoomSpan&) const = default;
};

// `steps` in output order: play steps with one crossfade step before each but the
// first. `zooms` in timeline order, one per zoomed playing clip. Crossfades move
// nothing: `output_duration` is the sum of the play-step lengths.
struct RenderPlan {
  std::vector<RenderStep> steps;
  std::vector<ZoomSpan> zooms;
  Rational output_duration{};
  Rational source_duration{};
  bool operator==(const RenderPlan&) const = default;
};

// An output-time window; without an end it runs to the end of the programme.
struct OutputRange {
  Rational start{};
  std::optional<Rational> end;
};

// Without a timeline the plan plays the whole source.
[[nodiscard]] std::expected<RenderPlan, RationalError> build_render_plan(
    const Rational& source_duration, const Timeline* timeline);

RenderPlan render_plan_without_zooms(const RenderPlan& plan);

// The programme inside `range` as a plan of its own, starting at output 0,
// with the same zooms and source duration. A seam inside the range keeps its
// crossfade step (its output seam moved into the range); one where the range
// cuts a neighbour loses it. None when the range holds no programme.
[[nodiscard]] std::expected<std::optional<RenderPlan>, RationalError> plan_program_segments(
    const RenderPlan& plan, const OutputRange& range);

// The zoom of every zoomed clip that plays, over its source range.
std::vector<ZoomSpan> zoom_spans(const std::vector<ClipRecord>& clips);

}  // namespace vc
