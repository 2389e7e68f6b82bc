// Putting a clip list back from the restore steps that a timeline change took.
#pragma once

#include <vector>

#include "core/edit/timeline.h"
#include "core/edit/timeline_change.h"

namespace vc {

// Puts one restore step back on the clip list.
void apply_restore_step(const TimelineRestoreStep& step, std::vector<ClipRecord>& clips);

struct ClipsBefore {
  std::vector<ClipRecord> before;  // source_out <= s
  std::vector<ClipRecord> others;
};

// Splits the list, keeping order, into the clips that end at or before s and the rest.
ClipsBefore partition_clips_before(std::vector<ClipRecord> clips, const Rational& s);

// The clips whose source range is not contained in [start, end], both bounds
// inclusive, in order; the contained ones are dropped.
std::vector<ClipRecord> take_clips_outside(std::vector<ClipRecord> clips, const Rational& start,
                                           const Rational& end);

}  // namespace vc
