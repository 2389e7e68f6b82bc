// The launcher's preview frames: one picture of each project's opening shot,
// read from the cache folder or extracted from the source under a 1.5 s
// deadline watched every 10 ms, and packed into the thumbnails tile buffer.
// A request never fails: a request without a picture gets an empty tile.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/media/launcher_frame_cache.h"
#include "core/media/thumbnails.h"
#include "core/project/launcher_peek.h"

namespace vc {

inline constexpr std::chrono::nanoseconds kLauncherFrameDeadline = std::chrono::milliseconds(1500);
inline constexpr std::chrono::milliseconds kLauncherWatchdogPeriod{10};
inline constexpr uint32_t kLauncherFrameBoxHeight = 144;
inline constexpr int64_t kLauncherFrameSnapMicros = 1'000'000;

// 144, or for a picture wider than 16:9 (H × 256 < W × 144) the even height
// at least 2 whose width comes to about 256; 144 when either side is 0.
uint32_t launcher_frame_height(uint32_t width, uint32_t height);

// Keys whose extraction gave no frame; they are not extracted again while the
// process runs.
class FailedLauncherFrameKeys {
 public:
  bool contains(const LauncherFrameKey& key) const;
  void add(const LauncherFrameKey& key);

 private:
  struct Less {
    bool operator()(const LauncherFrameKey& a, const LauncherFrameKey& b) const {
      return std::tie(a.content_hash, a.start_micros) < std::tie(b.content_hash, b.start_micros);
    }
  };
  mutable std::mutex mutex_;
  std::set<LauncherFrameKey, Less> keys_;
};

// The process-wide set, never emptied.
FailedLauncherFrameKeys& failed_launcher_frame_keys();

// Why one extraction gave no picture.
enum class LauncherFrameMiss : uint8_t { SourceMissing, Superseded, NoFrame };

// One tile of `extract_thumbnails` at the start time, with a height from
// `launcher_frame_height` and a 1 s snap, while a watchdog thread stops the
// extraction once `deadline` has passed since `started` or the launcher
// request was superseded.
std::vector<ExtractedTile> extract_launcher_frame_guarded(
    const std::filesystem::path& path, int64_t start_micros, uint32_t width, uint32_t height,
    std::chrono::steady_clock::time_point started, std::chrono::nanoseconds deadline,
    const std::optional<ThumbnailSupersede>& launcher);

// One picture of the source at the start time, within the deadline.
[[nodiscard]] std::expected<LauncherFrame, LauncherFrameMiss> extract_launcher_frame(
    const std::filesystem::path& path, int64_t start_micros, std::chrono::nanoseconds deadline,
    const std::optional<ThumbnailSupersede>& launcher);

// One optional picture per request, in request order: cache files first, then
// one extraction per distinct missing key that has not failed before, in
// parallel, each written to the cache.
std::vector<std::optional<LauncherFrame>> extract_launcher_frames(
    std::span<const LauncherFrameRef> requests, const LauncherFrameCache& cache,
    FailedLauncherFrameKeys& failed, const std::optional<ThumbnailSupersede>& launcher);

// The tile buffer: a picture's tile carries the request's start as tMicros
// and the frame's time as ptsMicros; a request without one an empty tile.
std::vector<uint8_t> pack_launcher_frame_tiles(
    std::span<const LauncherFrameRef> requests,
    std::span<const std::optional<LauncherFrame>> frames);

}  // namespace vc
