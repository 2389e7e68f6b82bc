// The index cache's entries and gates, for tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace vc {

// The cached paths, least recently used first.
std::vector<std::filesystem::path> cached_index_paths();
size_t index_build_gate_count();
void clear_index_cache();

}  // namespace vc
