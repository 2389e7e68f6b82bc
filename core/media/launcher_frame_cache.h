// The launcher's preview pictures on disk: one "<hash>-<start>.rgba" file per
// key in a cache folder, a 24-byte header ("VKLF", version 1, width, height,
// the frame's time) and raw RGBA, kept within a byte budget by dropping the
// least recently written or read files. File names come only from a validated
// key, so no request names a file outside the folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/io_error.h"
#include "core/media/thumbnails.h"
#include "core/project/launcher_peek.h"

namespace vc {

inline constexpr uint64_t kLauncherFrameCacheBytes = 64 * 1024 * 1024;
inline constexpr uint32_t kLauncherFrameMaxWidth = 258;
inline constexpr uint32_t kLauncherFrameMaxHeight = 146;
inline constexpr size_t kLauncherFrameHeaderBytes = 24;

struct LauncherFrame {
  SharedPixels pixels;  // RGBA rows, no padding
  uint64_t time_micros = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// 1..=258 wide, 1..=146 high, and exactly width × height × 4 pixel bytes.
bool launcher_frame_is_valid(const LauncherFrame& frame);

struct LauncherFrameCache {
  std::filesystem::path directory;
  uint64_t budget_bytes = kLauncherFrameCacheBytes;
};

// "<content_hash>-<start_micros>.rgba"
std::string launcher_frame_file_name(const LauncherFrameKey& key);

// The key's picture when its file is a valid cache file, whose modified time
// then becomes now. An invalid file is deleted; a missing or unreadable one is
// left alone. Either gives none.
std::optional<LauncherFrame> read_launcher_frame_cache_file(const LauncherFrameCache& cache,
                                                            const LauncherFrameKey& key);

// Writes the valid frame through a ".tmp-<pid>-<n>" file renamed into place,
// then evicts. A failure removes the temporary file.
[[nodiscard]] std::expected<void, IoError> write_launcher_frame_cache_file(
    const LauncherFrameCache& cache, const LauncherFrameKey& key, const LauncherFrame& frame);

// Deletes ".rgba" files, oldest modified first (ties by path), until their
// total is within the budget. Other files, temporary ones included, stay.
void evict_launcher_frame_cache(const LauncherFrameCache& cache);

}  // namespace vc
