// The rate cache's list itself, for tests.
#pragma once

#include <vector>

#include "core/media/rate_cache.h"

namespace vc {

// A copy, least recently used first.
std::vector<RateCacheEntry> rate_cache_entries();
void clear_rate_cache();

}  // namespace vc
