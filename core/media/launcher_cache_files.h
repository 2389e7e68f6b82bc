// The files of the launcher-frame cache folder, which its upkeep keeps within
// a size budget.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vc {

struct LauncherCacheFile {
  uint64_t last_write = 0;  // nanoseconds since the epoch
  uint64_t size = 0;        // bytes
  std::string path;
  bool operator==(const LauncherCacheFile&) const = default;
};

// The regular files of `directory` whose extension is exactly "rgba", in
// listing order. An entry that cannot be read is skipped, and a folder that
// cannot be listed gives nothing.
std::vector<LauncherCacheFile> list_launcher_cache_files(const std::filesystem::path& directory);

}  // namespace vc
