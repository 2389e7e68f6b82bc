// The process-wide cache of decoder sample rates, keyed by file and stream,
// so that scans learn a large source's rate without opening its decoder each
// time. At most 32 entries, least recently used first, behind one lock; an
// entry counts only while the file keeps the size and modified time it had
// when the rate was stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/file_stamp.h"

namespace vc {

inline constexpr size_t kRateCacheCapacity = 32;

struct RateCacheEntry {
  std::filesystem::path path;     // as the caller names it
  std::optional<int64_t> stream;  // none: the container's best audio stream
  FileStamp stamp;                // of the file when the rate was stored
  uint32_t rate = 0;
  bool operator==(const RateCacheEntry&) const = default;
};

// Removes every entry of (path, stream), paths compared component by
// component and an absent stream equal only to an absent one; the rest keep
// their order. Runs on the list the caller holds locked.
void remove_rate_cache_entries_for_key(std::vector<RateCacheEntry>& entries,
                                       const std::filesystem::path& path,
                                       std::optional<int64_t> stream);

// The rate stored for (path, stream) with this exact stamp, which becomes the
// most recently used entry; none on a miss.
std::optional<uint32_t> lookup_rate_cache(const std::filesystem::path& path,
                                          std::optional<int64_t> stream, const FileStamp& stamp);

// Stores the rate, replacing any entry of (path, stream) whatever its stamp;
// a full cache first loses its least recently used entry.
void update_rate_cache(const std::filesystem::path& path, std::optional<int64_t> stream,
                       const FileStamp& stamp, uint32_t rate);

}  // namespace vc
