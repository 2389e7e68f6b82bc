// Edit commands built from what the front-end selects: words to strike or restore,
// a range of the programme to move, and the transitions at the edit points in
// milliseconds. Each reads the edit model and changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/timeline.h"

namespace vc {

struct EditModel;

// A point given by a clip and a source time inside it.
struct RangePoint {
  ClipId clip = 0;
  Rational at{};
  bool operator==(const RangePoint&) const = default;
};

// One edit point that has a transition.
struct TransitionView {
  int64_t anchor_start_ms = 0;      // the outgoing clip's source_out
  int64_t anchor_end_ms = 0;        // the incoming clip's source_in
  std::optional<int64_t> audio_ms;  // the audio crossfade, when there is one
  bool operator==(const TransitionView&) const = default;
};

// A ToggleStrike per span of the words that touches playing material, or per span
// when none does (they then restore); one command alone, else a Compound.
[[nodiscard]] std::expected<Command, EditError> toggle_strike_words_command(
    const EditModel& model, const std::vector<WordId>& ids);

// A RestoreStrike per span of the words over struck material, or one over the first
// span when none is (applying it is then refused); one command alone, else a Compound.
[[nodiscard]] std::expected<Command, EditError> restore_strike_words_command(
    const EditModel& model, const std::vector<WordId>& ids);

// MoveClips of the clips from `from` to `to` before `before` (to the end when
// absent), behind the BladeAt commands that points inside clips need first.
[[nodiscard]] std::expected<Command, EditError> move_range_in_timeline(
    const EditModel& model, const RangePoint& from, const RangePoint& to,
    const std::optional<RangePoint>& before);

// The real cuts with a tail transition, in list order; empty without a timeline.
std::vector<TransitionView> transition_views(const Timeline* timeline);

}  // namespace vc
