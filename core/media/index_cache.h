// The process-wide cache of media indexes: the 8 most recently used, each
// valid while its file keeps its size and modified time, and built once
// however many threads ask for one file at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "core/base/file_stamp.h"
#include "core/media/media_index.h"

namespace vc {

inline constexpr size_t kIndexCacheCapacity = 8;

using SharedMediaIndex = std::shared_ptr<const MediaIndex>;

// build_media_index, counted in index_builds_in_flight while it runs.
[[nodiscard]] std::expected<MediaIndex, MediaIndexError> build_media_index_counted(
    const std::filesystem::path& path);

// The cached index while the file is unchanged, else a new build, cached on
// success. Callers for one path wait for its build and share its index; a
// file whose facts cannot be read is built on every call, uncached.
[[nodiscard]] std::expected<SharedMediaIndex, MediaIndexError> get_or_build_media_index(
    const std::filesystem::path& path);
[[nodiscard]] std::expected<SharedMediaIndex, MediaIndexError> get_or_build_media_index(
    std::filesystem::path&& path);

// The index cached for the path with this stamp, which becomes the most
// recently used; none on a miss.
SharedMediaIndex lookup_cached_media_index(const std::filesystem::path& path,
                                           const FileStamp& stamp);

// Drops every entry of the path, whatever its stamp.
void remove_cached_index_for_path(const std::filesystem::path& path);

// Builds in progress, for the hang watchdog.
uint64_t index_builds_in_flight();

}  // namespace vc
