// What the front-end is shown of each clip and each connected clip.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/connected_placement.h"
#include "core/edit/timeline.h"

namespace vc {

struct TransitionSpecView {
  TransitionKind kind = TransitionKind::Crossfade;
  Rational duration{};
  int64_t duration_ticks = 0;
  bool operator==(const TransitionSpecView&) const = default;
};

struct TailTransitionView {
  std::optional<TransitionSpecView> video;
  std::optional<TransitionSpecView> audio;
  bool operator==(const TailTransitionView&) const = default;
};

// A clip without its source and enabled flag, with its times also in ticks.
struct ClipView {
  ClipId id = 0;
  Rational source_in{};
  Rational source_out{};
  int64_t source_in_ticks = 0;
  int64_t source_out_ticks = 0;
  bool struck = false;
  bool through_edit = false;
  std::optional<TailTransitionView> tail_transition;
  std::optional<ClipZoom> zoom;
  bool operator==(const ClipView&) const = default;
};

struct ConnectedClipView {
  ConnectedClipId id = 0;
  ClipId clip = 0;
  Rational at{};
  int64_t at_ticks = 0;  // 0 when `at` is not a whole number of ticks that fits
  Rational duration{};
  int64_t duration_ticks = 0;  // likewise
  uint32_t lane = 0;
  ConnectedFrame frame{};
  ConnectedContent content{};
  bool active = false;                 // has a place on the output timeline
  std::optional<int64_t> start_ticks;  // absent unless active and exact
  std::optional<int64_t> end_ticks;
  bool operator==(const ConnectedClipView&) const = default;
};

// The timeline part of an applied edit: the command as recorded for undo, the
// ids it gave the clips it created, in order, and the whole timeline after it.
struct TimelineSnapshot {
  Command recorded;
  std::vector<ClipId> clip_ids;
  std::vector<ClipView> clips;
  bool operator==(const TimelineSnapshot&) const = default;
};

// Tick counts are saturating: an off-grid time counts the whole ticks below it.
ClipView clip_view(const ClipRecord& clip);

// The placement is the first one with the connected clip's id, if any.
ConnectedClipView connected_clip_view(const ConnectedClip& connected,
                                      const std::vector<ConnectedPlacement>& placements);

std::vector<ClipView> clip_tick_views(const std::vector<ClipRecord>& clips);

}  // namespace vc
