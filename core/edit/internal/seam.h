// The edit point that a seam names: seam commands and their inverses carry a range
// of skipped source time, not clip ids, so they find the edit point by overlap.
#pragma once

#include <optional>
#include <vector>

#include "core/edit/timeline.h"
#include "core/time/time_range.h"

namespace vc {

struct FoundSeam {
  ClipId outgoing = 0;
  TimeRange gap;  // [outgoing source_out, incoming source_in]: what the programme skips
  bool operator==(const FoundSeam&) const = default;
};

// The edit point (among the clips that play) whose gap overlaps the seam by the
// greatest positive length, the first in list order among equals. Edit points that
// jump back in the source have no gap, and continuous ones an empty gap, so neither
// is ever found.
std::optional<FoundSeam> find_seam(const std::vector<ClipRecord>& clips, const TimeRange& seam);

}  // namespace vc
