// What the front-end is shown of the connected clips.
#pragma once

#include <vector>

#include "core/edit/clip_view.h"
#include "core/edit/timeline.h"

namespace vc {

// One view per connected clip, sorted by id (equal ids keep list order). A
// timeline too long to place shows every clip inactive.
std::vector<ConnectedClipView> build_connected_clip_views(const Timeline& timeline);

}  // namespace vc
