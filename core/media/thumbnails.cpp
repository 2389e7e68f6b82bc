/*
 * Turns a list of times into small RGBA pictures and packs them into one buffer.
 * extract_thumbnails snaps the times, takes what it can from the cache, decodes the rest in
 * parallel and puts the tiles back in request order; write_thumbnail_tiles_within then lays out
 * header and pixels. The cache is shared by all requests: its mutex is held for a lookup or an
 * insertion but not while decoding, so two requests may decode the same tile at once.
 */
#include "core/media/thumbnails.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

#include "core/base/file_stamp.h"
#include "core/base/path_compare.h"
#include "core/json/writer.h"
#include "core/media/data_parallel.h"
#include "core/media/frame_at_time.h"
#include "core/media/index_cache.h"
#include "core/media/internal/thumbnail_tiles.h"
#include "core/media/keyframe_snap.h"
#include "core/media/media_probe.h"
#include "core/project/media_headers.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

// The file's size and write time are part of the key, so a changed file misses its old tiles. The
// time is the snapped one, which lets neighbouring requests share an entry. The width is left out
// because it follows from the file and the height.
struct ThumbnailKey {
  std::filesystem::path path;
  uint64_t size = 0;
  std::optional<FileTime> modified;
  int64_t snapped_micros = 0;
  uint32_t height = 0;
};

bool thumbnail_key_eq(const ThumbnailKey& a, const ThumbnailKey& b) {
  return same_path(a.path, b.path) && a.size == b.size && a.modified == b.modified &&
         a.snapped_micros == b.snapped_micros && a.height == b.height;
}

struct ThumbnailCache {
  std::mutex mutex;
  std::deque<std::pair<ThumbnailKey, ExtractedTile>> entries;  // least recently used first
  // Sum of tile_bytes over the entries. A change to entries must adjust it under the same lock, or
  // eviction works from a wrong total.
  size_t bytes = 0;
};

ThumbnailCache& thumbnail_cache() {
  static ThumbnailCache cache;
  return cache;
}

size_t tile_bytes(const ExtractedTile& tile) {
  return tile.pixels ? tile.pixels->size() : 0;
}

std::optional<ExtractedTile> cached_tile(const ThumbnailKey& key) {
  ThumbnailCache& cache = thumbnail_cache();
  std::lock_guard lock(cache.mutex);
  const auto found = std::ranges::find_if(
      cache.entries, [&](const auto& entry) { return thumbnail_key_eq(entry.first, key); });
  if (found == cache.entries.end()) return std::nullopt;
  // The entry is moved out first because erasing from a deque invalidates the iterator. Its new
  // place at the back marks it as most recently used.
  auto entry = std::move(*found);
  cache.entries.erase(found);
  cache.entries.push_back(std::move(entry));
  return cache.entries.back().second;
}

void insert_tile(const ThumbnailKey& key, const ExtractedTile& tile) {
  ThumbnailCache& cache = thumbnail_cache();
  std::lock_guard lock(cache.mutex);
  const auto found = std::ranges::find_if(
      cache.entries, [&](const auto& entry) { return thumbnail_key_eq(entry.first, key); });
  // Another request may have stored the same tile in the meantime, so the old entry and its bytes
  // are taken out before the new one is counted.
  if (found != cache.entries.end()) {
    cache.bytes -= tile_bytes(found->second);
    cache.entries.erase(found);
  }
  cache.bytes += tile_bytes(tile);
  cache.entries.emplace_back(key, tile);
  // Eviction runs after the insertion, so a tile larger than the whole limit is itself dropped
  // again. Holders of a dropped tile keep its pixels through the shared pointer.
  while (cache.bytes > kThumbnailCacheBytes && !cache.entries.empty()) {
    cache.bytes -= tile_bytes(cache.entries.front().second);
    cache.entries.pop_front();
  }
}

ExtractedTile empty_tile(int64_t t) {
  return ExtractedTile{nullptr, t, t, 0, 0};
}

struct ThumbnailJob {
  std::filesystem::path path;
  std::optional<RenderPlan> plan;  // none: every missing tile is empty
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<ThumbnailSupersede> supersede;
};

ExtractedTile read_thumbnail_frames_job(const ThumbnailJob& job, int64_t t, int64_t s) {
  const std::optional<ThumbnailSupersede>& supersede = job.supersede;
  if (!job.plan || thumbnail_superseded(supersede)) return empty_tile(t);
  VideoDecodeOptions options;
  // The decoder gets the counter too, so a request overtaken after the check above can still be
  // given up.
  options.scrub =
      ScrubControl{true, kThumbnailFrameBudget, supersede ? supersede->counter : nullptr,
                   supersede ? supersede->sequence : 0};
  options.size = VideoSize{job.width, job.height};
  options.scrub_path = true;
  auto frame = decode_frames_at_times(job.path, *job.plan,
                                      rational_reduce(std::max<int64_t>(s, 0), 1'000'000), options);
  if (!frame || !*frame || (*frame)->width != job.width || (*frame)->height != job.height) {
    return empty_tile(t);
  }
  // pts_micros takes the snapped time that was asked for, not the timestamp of the decoded frame.
  return ExtractedTile{std::make_shared<const std::vector<uint8_t>>(std::move((*frame)->pixels)), t,
                       s, job.width, job.height};
}

// What the missing tiles are decoded with: the tile size and a whole-source plan.
ThumbnailJob thumbnail_job(const std::filesystem::path& path, uint32_t height,
                           const SharedMediaIndex& index,
                           const std::optional<ThumbnailSupersede>& supersede) {
  // The job starts without a plan, so returning it early after a failed probe makes the missing
  // tiles empty.
  ThumbnailJob job{path, std::nullopt, height, height, supersede};
  const auto probe = open_media_input(path);
  if (!probe) return job;
  job.width = thumbnail_width(probe->width, probe->height, height);
  std::optional<int64_t> duration = probe->duration_micros;
  if (!duration && index) duration = rational_to_micros(index->duration);
  // A source without a picture size, such as plain audio, gets no plan, and neither does one whose
  // duration is unknown or zero.
  if (probe->width.value_or(0) != 0 && probe->height.value_or(0) != 0 && duration &&
      *duration > 0) {
    const Rational end = rational_reduce(*duration, 1'000'000);
    job.plan = RenderPlan{{PlayStep{{}, TimeRange{{}, end}}}, {}, end, end};
  }
  return job;
}

}  // namespace

uint32_t clamp_thumbnail_height(uint32_t height) {
  return std::clamp<uint32_t>(height, 2, 256);
}

uint32_t thumbnail_width(std::optional<uint32_t> width, std::optional<uint32_t> height,
                         uint32_t tile_height) {
  if (!width || !height || *width == 0 || *height == 0) return tile_height;
  // Adding half the divisor rounds to the nearest whole number in integer arithmetic. For 1080 ×
  // 1920 at height 90, (194400 + 1920) / 3840 gives 51, which the next line raises to the even 52.
  const uint64_t rounded = (uint64_t{*width} * tile_height * 2 + *height) / (uint64_t{*height} * 2);
  const uint64_t raised = rounded < 3 ? 2 : rounded + (rounded & 1);
  return static_cast<uint32_t>(std::min<uint64_t>(raised, UINT32_MAX - 1));
}

bool thumbnail_superseded(const std::optional<ThumbnailSupersede>& token) {
  return token && token->counter && token->counter->load() > token->sequence;
}

std::vector<int64_t> snap_thumbnail_times(std::span<const int64_t> times_micros,
                                          const std::vector<Rational>* keyframes, int64_t snap) {
  return snap_times_to_keyframes(
      times_micros, keyframes ? std::optional<std::span<const Rational>>(*keyframes) : std::nullopt,
      snap);
}

std::vector<ExtractedTile> extract_thumbnails(const std::filesystem::path& path,
                                              std::span<const int64_t> times_micros,
                                              uint32_t height, int64_t snap_micros,
                                              const std::optional<ThumbnailSupersede>& supersede) {
  const uint32_t tile_height = clamp_thumbnail_height(height);
  // The stamp is taken before decoding. If the file changes meanwhile, the tiles are stored under
  // the old stamp and later requests miss them.
  const std::optional<FileStamp> stamp = read_file_stamp(path);
  auto index = get_or_build_media_index(path);
  const SharedMediaIndex shared = index ? *index : nullptr;
  const std::vector<int64_t> snapped =
      snap_thumbnail_times(times_micros, shared ? &shared->video_keyframes : nullptr, snap_micros);
  // Reads the stamp without a check, so it may be called only when there is one. Without a stamp
  // nothing is looked up or stored.
  auto key_of = [&](size_t i) {
    return ThumbnailKey{path, stamp->size, stamp->modified, snapped[i], tile_height};
  };
  std::vector<std::optional<ExtractedTile>> tiles(times_micros.size());
  std::vector<size_t> missing;
  for (size_t i = 0; i < times_micros.size(); ++i) {
    if (stamp) {
      if (std::optional<ExtractedTile> hit = cached_tile(key_of(i))) {
        // The cached tile still carries the time of the request that stored it.
        hit->t_micros = times_micros[i];
        tiles[i] = std::move(hit);
        continue;
      }
    }
    missing.push_back(i);
  }
  if (!missing.empty()) {
    const ThumbnailJob job = thumbnail_job(path, tile_height, shared, supersede);
    // Times that snap to one keyframe are decoded once and share its pixels.
    std::map<int64_t, size_t> decode_of_snapped;
    // Times of 0.1, 0.2 and 1 s that snap to 0, 0 and 1 s give the positions {0, 2}: two decodes
    // for three tiles.
    std::vector<size_t> decode_positions;
    for (const size_t i : missing) {
      if (decode_of_snapped.emplace(snapped[i], decode_positions.size()).second) {
        decode_positions.push_back(i);
      }
    }
    // Sized up front so that a parallel call writes to its own slot and needs no lock.
    std::vector<ExtractedTile> decoded(decode_positions.size());
    parallel_for_each_index(decode_positions.size(), [&](size_t k) {
      const size_t i = decode_positions[k];
      try {
        decoded[k] = read_thumbnail_frames_job(job, times_micros[i], snapped[i]);
      } catch (...) {
        decoded[k] = empty_tile(times_micros[i]);
      }
    });
    for (size_t k = 0; k < decode_positions.size(); ++k) {
      // Empty tiles are not cached, so a failed or superseded decode is tried again by the next
      // request.
      if (stamp && decoded[k].pixels) insert_tile(key_of(decode_positions[k]), decoded[k]);
    }
    for (const size_t i : missing) {
      ExtractedTile tile = decoded[decode_of_snapped.at(snapped[i])];
      tile.t_micros = times_micros[i];
      // A shared empty tile has the pts of the first time in its group, so a fresh one is made
      // from this tile's own time.
      tiles[i] = tile.pixels ? tile : empty_tile(times_micros[i]);
    }
  }
  std::vector<ExtractedTile> ordered;
  for (size_t i = 0; i < tiles.size(); ++i) {
    ordered.push_back(tiles[i] ? std::move(*tiles[i]) : empty_tile(times_micros[i]));
  }
  return ordered;
}

std::vector<uint8_t> write_thumbnail_tiles(std::span<const ExtractedTile> tiles) {
  return write_thumbnail_tiles_within(tiles, std::numeric_limits<uint32_t>::max());
}

std::vector<uint8_t> write_thumbnail_tiles_within(std::span<const ExtractedTile> tiles,
                                                  uint64_t offset_limit) {
  std::vector<ThumbTile> headers;
  std::vector<const ExtractedTile*> written;
  uint64_t offset = 0;
  for (const ExtractedTile& tile : tiles) {
    const uint64_t len = tile_bytes(tile);
    // A tile that does not fit leaves the offset alone, so a smaller one after it may still be
    // written. With a limit of 10, the first 8-byte tile ends at 8 and fits; the second would end
    // at 16 and does not.
    const bool fits = offset + len <= offset_limit;
    const bool shown = fits && len > 0;
    headers.push_back(ThumbTile{tile.t_micros, shown ? tile.pts_micros : tile.t_micros,
                                shown ? tile.width : 0, shown ? tile.height : 0,
                                static_cast<uint32_t>(offset),
                                shown ? static_cast<uint32_t>(len) : 0});
    if (shown) {
      written.push_back(&tile);
      offset += len;
    }
  }
  std::string header;
  JsonWriter writer(header);
  writer.begin_object();
  serialize_thumb_tiles_member(writer, "tiles", headers);
  writer.end_object();
  std::vector<uint8_t> buffer(4 + header.size() + offset);
  const auto length = static_cast<uint32_t>(header.size());
  // Written low byte first by shifting, so the result does not depend on the byte order of the
  // machine.
  for (size_t b = 0; b < 4; ++b) buffer[b] = static_cast<uint8_t>(length >> (8 * b));
  std::memcpy(buffer.data() + 4, header.data(), header.size());
  size_t at = 4 + header.size();
  // The pixels follow in the order in which the offsets were handed out; those offsets count from
  // the end of the JSON.
  for (const ExtractedTile* tile : written) {
    std::memcpy(buffer.data() + at, tile->pixels->data(), tile->pixels->size());
    at += tile->pixels->size();
  }
  return buffer;
}

std::vector<uint8_t> render_thumbnail_tiles(const std::filesystem::path& path,
                                            std::span<const int64_t> times_micros, uint32_t height,
                                            int64_t snap_micros,
                                            const std::optional<ThumbnailSupersede>& supersede) {
  return write_thumbnail_tiles(
      extract_thumbnails(path, times_micros, height, snap_micros, supersede));
}

void clear_thumbnail_cache() {
  ThumbnailCache& cache = thumbnail_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
  cache.bytes = 0;
}

size_t thumbnail_cache_bytes() {
  ThumbnailCache& cache = thumbnail_cache();
  std::lock_guard lock(cache.mutex);
  return cache.bytes;
}

}  // namespace vc
