/*
 * Turns a batch of launcher requests into pictures. Each request is looked up in the disk cache,
 * the distinct keys still without a picture are extracted as parallel jobs, and each result goes
 * to all the requests with its key. During an extraction a watchdog thread raises a stop flag once
 * the deadline passes or the launcher's request is superseded. Keys that give no usable picture go
 * into the caller's failed set, which later batches check before extracting. Packing then makes
 * one tile per request, in request order.
 */
#include "core/media/launcher_frames.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "core/media/data_parallel.h"
#include "core/media/internal/launcher_frame_seams.h"
#include "core/media/media_probe.h"

namespace vc {

namespace {

using Clock = std::chrono::steady_clock;

// Process-wide and 0 unless set, so normally nothing is waited for.
std::atomic<int64_t>& injected_delay_ms() {
  static std::atomic<int64_t> delay{0};
  return delay;
}

// Counts jobs that reach extraction; cache hits, failed keys, repeats and jobs superseded before
// they start do not count.
std::atomic<uint64_t>& extractions_started() {
  static std::atomic<uint64_t> count{0};
  return count;
}

// The slow-source seam: waits out the injected delay unless stopped first.
void wait_injected_delay(const std::atomic<uint64_t>& stop) {
  // The delay is read once, so changing it does not affect a wait already under way.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(injected_delay_ms());
  while (stop.load() == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void wait_launcher_frames_deadline(const std::atomic<bool>& done, std::atomic<uint64_t>& stop,
                                   Clock::time_point started, std::chrono::nanoseconds deadline,
                                   const std::optional<ThumbnailSupersede>& launcher) {
  while (!done.load()) {
    // Both reasons to stop raise the same flag; extract_launcher_frame asks about superseding
    // again afterwards to tell them apart.
    if (Clock::now() - started >= deadline || thumbnail_superseded(launcher)) {
      stop.store(1);
      return;
    }
    std::this_thread::sleep_for(kLauncherWatchdogPeriod);
  }
}

// Marks the extraction done on every way out, so the watchdog ends before
// the scope waits for it.
struct MarkDone {
  std::atomic<bool>& done;
  ~MarkDone() { done.store(true); }
};

// The positions to extract: usable, not served from the cache, not failed
// before, and the first of their key.
std::vector<size_t> launcher_frames_to_extract(
    std::span<const std::optional<LauncherFrameKey>> keys,
    std::span<const std::optional<LauncherFrame>> frames, const FailedLauncherFrameKeys& failed) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Tests the key before it is dereferenced for the failed set.
    if (!keys[i] || frames[i] || failed.contains(*keys[i])) continue;
    // Keeping only the first of equal keys means that no two jobs of a batch extract the same
    // picture or write the same file. For keys A, B, A the result is positions 0 and 1.
    const bool repeat =
        std::ranges::any_of(chosen, [&](size_t earlier) { return keys[earlier] == keys[i]; });
    if (!repeat) chosen.push_back(i);
  }
  return chosen;
}

std::optional<LauncherFrame> extract_launcher_frame_job(
    const LauncherFrameRef& request, const LauncherFrameKey& key, const LauncherFrameCache& cache,
    FailedLauncherFrameKeys& failed, const std::optional<ThumbnailSupersede>& launcher) {
  // A job that starts after the launcher has moved on returns before opening the source.
  if (thumbnail_superseded(launcher)) return std::nullopt;
  ++extractions_started();
  const auto frame = extract_launcher_frame(request.source_path, request.start_micros,
                                            kLauncherFrameDeadline, launcher);
  // A missing source or a superseded request says nothing lasting about the key, so it is not
  // recorded as failed and can be tried again.
  if (!frame && frame.error() != LauncherFrameMiss::NoFrame) return std::nullopt;
  if (frame && launcher_frame_is_valid(*frame)) {
    // A picture that cannot be kept is still shown.
    static_cast<void>(write_launcher_frame_cache_file(cache, key, *frame));
    return *frame;
  }
  // Reached by NoFrame and by a picture outside the size limits. A run that the deadline stopped
  // without a picture also counts as NoFrame, so its key is skipped from then on.
  failed.add(key);
  return std::nullopt;
}

}  // namespace

void set_launcher_frame_delay(std::chrono::milliseconds delay) {
  injected_delay_ms() = delay.count();
}

uint64_t launcher_frame_extractions() {
  return extractions_started();
}

// The height at which the source fits a box 256 wide, as an even number of at least 2. Unknown
// dimensions get the full box height.
uint32_t launcher_frame_height(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return kLauncherFrameBoxHeight;
  const uint64_t scaled = uint64_t{height} * 256;
  // Comparing products avoids a rounded division; in 64 bits neither can overflow from 32-bit
  // sizes.
  if (scaled >= uint64_t{width} * kLauncherFrameBoxHeight) return kLauncherFrameBoxHeight;
  const uint64_t fitted = scaled / width;
  // Clearing the lowest bit rounds down to even: 2560 × 1070 gives 273,920 / 2560 = 107, so 106.
  // Very wide sources, whose quotient may be 0 or 1, get 2.
  return fitted < 4 ? 2 : static_cast<uint32_t>(fitted & ~uint64_t{1});
}

bool FailedLauncherFrameKeys::contains(const LauncherFrameKey& key) const {
  // Jobs of one batch share the set, so each access takes the lock.
  std::lock_guard lock(mutex_);
  return keys_.contains(key);
}

void FailedLauncherFrameKeys::add(const LauncherFrameKey& key) {
  std::lock_guard lock(mutex_);
  keys_.insert(key);
}

FailedLauncherFrameKeys& failed_launcher_frame_keys() {
  // One set for the whole process, built on first use; keys stay in it until the process ends.
  static FailedLauncherFrameKeys keys;
  return keys;
}

std::vector<ExtractedTile> extract_launcher_frame_guarded(
    const std::filesystem::path& path, int64_t start_micros, uint32_t width, uint32_t height,
    Clock::time_point started, std::chrono::nanoseconds deadline,
    const std::optional<ThumbnailSupersede>& launcher) {
  // Sequence 0: the tile is abandoned as soon as the watchdog sets the flag.
  const auto stop = std::make_shared<std::atomic<uint64_t>>(0);
  std::atomic<bool> done{false};
  // The thread uses `done` and the other locals by reference, so it must end before they do; the
  // jthread joins when it is destroyed.
  const std::jthread watchdog(
      [&] { wait_launcher_frames_deadline(done, *stop, started, deadline, launcher); });
  // Declared after the watchdog and so destroyed before it: `done` is set first, and then the join
  // returns. In the opposite order the join would wait until the deadline or a superseding
  // request.
  const MarkDone mark{done};
  wait_injected_delay(*stop);
  const int64_t times[] = {start_micros};
  return extract_thumbnails(path, times, launcher_frame_height(width, height),
                            kLauncherFrameSnapMicros, ThumbnailSupersede{stop, 0});
}

std::expected<LauncherFrame, LauncherFrameMiss> extract_launcher_frame(
    const std::filesystem::path& path, int64_t start_micros, std::chrono::nanoseconds deadline,
    const std::optional<ThumbnailSupersede>& launcher) {
  std::error_code error;
  // The error code overload does not throw; a path that cannot be examined counts as missing.
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::unexpected(LauncherFrameMiss::SourceMissing);
  }
  // Opened first for the picture size, which the tile height depends on; an input without both
  // dimensions has no frame to show.
  const auto probe = open_media_input(path);
  if (!probe || !probe->width || !probe->height) {
    return std::unexpected(LauncherFrameMiss::NoFrame);
  }
  // The deadline is counted from this call, so the time spent on opening the input above is not
  // part of it.
  const std::vector<ExtractedTile> tiles = extract_launcher_frame_guarded(
      path, start_micros, *probe->width, *probe->height, Clock::now(), deadline, launcher);
  // Asked before the tiles are looked at, so a superseded run is not mistaken for a source without
  // a frame.
  if (thumbnail_superseded(launcher)) return std::unexpected(LauncherFrameMiss::Superseded);
  if (tiles.size() != 1 || !tiles[0].pixels) return std::unexpected(LauncherFrameMiss::NoFrame);
  const ExtractedTile& tile = tiles[0];
  // The frame's time is unsigned, so a negative timestamp becomes 0 instead of wrapping to a huge
  // value.
  return LauncherFrame{tile.pixels, static_cast<uint64_t>(std::max<int64_t>(tile.pts_micros, 0)),
                       tile.width, tile.height};
}

std::vector<std::optional<LauncherFrame>> extract_launcher_frames(
    std::span<const LauncherFrameRef> requests, const LauncherFrameCache& cache,
    FailedLauncherFrameKeys& failed, const std::optional<ThumbnailSupersede>& launcher) {
  std::vector<std::optional<LauncherFrameKey>> keys;
  std::vector<std::optional<LauncherFrame>> frames(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    keys.push_back(launcher_frame_key(requests[i].content_hash, requests[i].start_micros));
    // A request without a valid key never reaches the disk, and its frame stays empty.
    if (keys[i]) frames[i] = read_launcher_frame_cache_file(cache, *keys[i]);
  }
  const std::vector<size_t> chosen = launcher_frames_to_extract(keys, frames, failed);
  std::vector<std::optional<LauncherFrame>> produced(chosen.size());
  std::vector<std::exception_ptr> thrown(chosen.size());
  // Each job writes only to its own index k in vectors sized beforehand, so the results need no
  // lock.
  parallel_for_each_index(chosen.size(), [&](size_t k) {
    // Exceptions are caught inside the job and kept by index, so the other jobs still run and the
    // first by position is rethrown below.
    try {
      produced[k] = extract_launcher_frame_job(requests[chosen[k]], *keys[chosen[k]], cache, failed,
                                               launcher);
    } catch (...) {
      thrown[k] = std::current_exception();
    }
  });
  // A broken invariant in a job fails the request, as it would on this thread.
  for (const std::exception_ptr& failure : thrown) {
    if (failure) std::rethrow_exception(failure);
  }
  for (size_t k = 0; k < chosen.size(); ++k) {
    if (!produced[k]) continue;
    for (size_t i = 0; i < requests.size(); ++i) {
      // Repeats of the key are filled here as well, and a picture already read from the cache is
      // not replaced.
      if (!frames[i] && keys[i] == keys[chosen[k]]) frames[i] = produced[k];
    }
  }
  return frames;
}

std::vector<uint8_t> pack_launcher_frame_tiles(
    std::span<const LauncherFrameRef> requests,
    std::span<const std::optional<LauncherFrame>> frames) {
  std::vector<ExtractedTile> tiles;
  for (size_t i = 0; i < requests.size(); ++i) {
    const int64_t start = requests[i].start_micros;
    // `frames` may be shorter than `requests`; the positions beyond its end are treated as having
    // no picture.
    const std::optional<LauncherFrame>* frame = i < frames.size() ? &frames[i] : nullptr;
    if (frame && *frame) {
      // The time may come from a cache file and use all 64 bits, so it is capped before the signed
      // cast.
      const auto time = static_cast<int64_t>(
          std::min<uint64_t>((*frame)->time_micros, std::numeric_limits<int64_t>::max()));
      tiles.push_back({(*frame)->pixels, start, time, (*frame)->width, (*frame)->height});
    } else {
      // A tile without pixels holds the place, so that tile i still belongs to request i.
      tiles.push_back({nullptr, start, start, 0, 0});
    }
  }
  return write_thumbnail_tiles(tiles);
}

}  // namespace vc
