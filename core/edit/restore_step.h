// Putting a clip list back from the restore steps that a timeline change took.
// apply_restore_step itself is declared with the steps, in timeline_change.h.
#pragma once

#include <vector>

#include "core/edit/timeline.h"

namespace vc {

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
