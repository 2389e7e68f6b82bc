// The tile buffer with a chosen limit of the pixel area, so that the rule for
// tiles past the offset range can be shown without gigabytes of pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/media/thumbnails.h"

namespace vc {

std::vector<uint8_t> write_thumbnail_tiles_within(std::span<const ExtractedTile> tiles,
                                                  uint64_t offset_limit);

}  // namespace vc
