// Which tier built a media index, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <utility>

#include "core/media/media_index.h"

namespace vc {

enum class IndexTier : uint8_t { Demuxer, AfterSeek, PacketScan };

struct TracedIndex {
  MediaIndex index;
  IndexTier tier;
};

[[nodiscard]] std::expected<TracedIndex, MediaIndexError> build_media_index_traced(
    const std::filesystem::path& path);

// The packet scan alone, on a fresh open of the file.
[[nodiscard]] std::expected<MediaIndex, MediaIndexError> scan_media_index_packets(
    const std::filesystem::path& path);

}  // namespace vc
