// Putting a clip list back from the restore steps that a timeline change took.
#pragma once

#include <vector>

#include "core/edit/timeline.h"
#include "core/edit/timeline_change.h"

namespace vc {

// Puts one restore step back on the clip list.
void apply_restore_step(const TimelineRestoreStep& step, std::vector<ClipRecord>& clips);

}  // namespace vc
