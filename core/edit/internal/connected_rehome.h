// Puts each connected clip back on the clip that holds its attachment point after
// the clips under it changed.
#pragma once

#include <vector>

#include "core/edit/timeline.h"

namespace vc {

// For each connected clip in list order: it stays when its host still holds `at`
// in its source range; otherwise the first clip, struck or not, whose source range
// holds `at` becomes its host; when no clip does, it is removed.
void rehome_connected_clips(std::vector<ConnectedClip>& connected,
                            const std::vector<ClipRecord>& clips);

}  // namespace vc
