// Filmstrip thumbnails: requested times snapped to nearby keyframes, served
// from a process-wide cache of shared pixels or decoded in parallel, and packed
// into the tile buffer (a little-endian JSON length, the ThumbHeader JSON, the
// RGBA pixels of every tile). A request never fails: a time without a picture
// gets an empty tile.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/time/rational.h"

namespace vc {

inline constexpr size_t kThumbnailCacheBytes = 64 * 1024 * 1024;
inline constexpr uint64_t kThumbnailFrameBudget = 1500;

using SharedPixels = std::shared_ptr<const std::vector<uint8_t>>;

struct ExtractedTile {
  SharedPixels pixels;  // RGBA rows, no padding; none for an empty tile
  int64_t t_micros = 0;
  int64_t pts_micros = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A tile is not decoded once the counter exceeds the request's sequence.
struct ThumbnailSupersede {
  std::shared_ptr<const std::atomic<uint64_t>> counter;
  uint64_t sequence = 0;
};

// Whether a newer request has arrived; never without a token.
bool thumbnail_superseded(const std::optional<ThumbnailSupersede>& token);

uint32_t clamp_thumbnail_height(uint32_t height);

// round(W × height / H) halves up, at least 2 and even; height without a size.
uint32_t thumbnail_width(std::optional<uint32_t> width, std::optional<uint32_t> height,
                         uint32_t tile_height);

// Each time, or the keyframe nearest to it (the earlier on a tie) when that
// lies within `snap` microseconds.
std::vector<int64_t> snap_thumbnail_times(std::span<const int64_t> times_micros,
                                          const std::vector<Rational>* keyframes, int64_t snap);

std::vector<ExtractedTile> extract_thumbnails(const std::filesystem::path& path,
                                              std::span<const int64_t> times_micros,
                                              uint32_t height, int64_t snap_micros,
                                              const std::optional<ThumbnailSupersede>& supersede);

// The tile buffer. A tile whose pixels would carry the running 32-bit offset
// past its range is written as an empty tile, so the buffer stays consistent.
std::vector<uint8_t> write_thumbnail_tiles(std::span<const ExtractedTile> tiles);

std::vector<uint8_t> render_thumbnail_tiles(const std::filesystem::path& path,
                                            std::span<const int64_t> times_micros, uint32_t height,
                                            int64_t snap_micros,
                                            const std::optional<ThumbnailSupersede>& supersede);

// Empties the process-wide cache (for tests and memory pressure).
void clear_thumbnail_cache();
size_t thumbnail_cache_bytes();

}  // namespace vc
