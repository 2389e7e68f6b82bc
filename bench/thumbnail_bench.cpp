// Filmstrip thumbnails: 40 tiles at height 90 of a 10-minute 1080p H.264 file
// (a keyframe every 2 s) from cold caches, beside one ffmpeg command per time
// at the time the tile shows, in one run; and the same request repeated.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/base/temp_dir_testing.h"
#include "core/media/index_cache.h"
#include "core/media/thumbnails.h"

namespace vc {
namespace {

constexpr uint32_t kThumbnailHeight = 90;
constexpr int64_t kSnapMicros = 1'000'000;

struct ThumbnailBenchMedia {
  testing::TempDir dir;
  std::filesystem::path ten_seconds = dir / "ten.mp4";
  std::filesystem::path ten_minutes = dir / "ten_minutes.mp4";

  ThumbnailBenchMedia() {
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    // At 30 frames a second -g 60 puts a keyframe every 2 s, and -sc_threshold 0 keeps scene
    // changes from adding others; filmstrip_times relies on that spacing.
    testing::run_command(ffmpeg +
                         "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -c:v libx264 "
                         "-preset ultrafast -g 60 -sc_threshold 0 -pix_fmt yuv420p '" +
                         ten_seconds.string() + "'");
    // One play and 59 repeats of 10 s make 600 s, copied without encoding again.
    testing::run_command(ffmpeg + "-stream_loop 59 -i '" + ten_seconds.string() + "' -c copy '" +
                         ten_minutes.string() + "'");
  }
};

const ThumbnailBenchMedia& thumbnail_bench_media() {
  static const ThumbnailBenchMedia media;
  return media;
}

// Every 15 s from 0.5 s: each half a second from a keyframe.
std::vector<int64_t> filmstrip_times() {
  std::vector<int64_t> times;
  // Keyframes fall on even seconds, so 0.5 s is half a second after one and 15.5 s half a second
  // before the one at 16 s, both within kSnapMicros. The last time, 585.5 s, is still inside the
  // 600 s file.
  for (int64_t i = 0; i < 40; ++i) times.push_back(i * 15'000'000 + 500'000);
  return times;
}

// A null pixels pointer marks a tile with no picture; an empty list passes.
bool all_tiles_shown(const std::vector<ExtractedTile>& tiles) {
  return std::ranges::all_of(tiles,
                             [](const ExtractedTile& tile) { return tile.pixels != nullptr; });
}

void BM_Thumbnails40Cold(benchmark::State& state) {
  const ThumbnailBenchMedia& media = thumbnail_bench_media();
  const std::vector<int64_t> times = filmstrip_times();
  for (auto _ : state) {
    // Both are dropped on every pass; otherwise passes after the first could reuse earlier work
    // and would no longer measure a cold start.
    clear_thumbnail_cache();
    remove_cached_index_for_path(media.ten_minutes);
    const auto tiles =
        extract_thumbnails(media.ten_minutes, times, kThumbnailHeight, kSnapMicros, {});
    if (!all_tiles_shown(tiles)) state.SkipWithError("a tile is empty");
    benchmark::DoNotOptimize(write_thumbnail_tiles(tiles));
  }
}
BENCHMARK(BM_Thumbnails40Cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegCommand40Thumbnails(benchmark::State& state) {
  const ThumbnailBenchMedia& media = thumbnail_bench_media();
  clear_thumbnail_cache();
  // Run once outside the timing to learn which frame each tile shows, so that the commands seek to
  // those frames and not to the times asked for.
  const auto shown =
      extract_thumbnails(media.ten_minutes, filmstrip_times(), kThumbnailHeight, kSnapMicros, {});
  for (auto _ : state) {
    for (const ExtractedTile& tile : shown) {
      // The fraction is padded to six digits: 14,066,667 microseconds become 14.066667, where
      // unpadded they would read 14.66667. scale=-2:90 keeps the proportions with an even width,
      // here 160x90, and -f null discards the picture.
      const std::string command = fmt::format(
          "ffmpeg -v error -nostdin -ss {}.{:06} -i '{}' -frames:v 1 -vf scale=-2:{} -f null -",
          tile.pts_micros / 1'000'000, tile.pts_micros % 1'000'000, media.ten_minutes.string(),
          kThumbnailHeight);
      if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
    }
  }
}
BENCHMARK(BM_FfmpegCommand40Thumbnails)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Thumbnails40Repeated(benchmark::State& state) {
  const ThumbnailBenchMedia& media = thumbnail_bench_media();
  const std::vector<int64_t> times = filmstrip_times();
  clear_thumbnail_cache();
  // This untimed first request fills the caches, so the loop measures repeats alone.
  benchmark::DoNotOptimize(
      render_thumbnail_tiles(media.ten_minutes, times, kThumbnailHeight, kSnapMicros, {}));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        render_thumbnail_tiles(media.ten_minutes, times, kThumbnailHeight, kSnapMicros, {}));
  }
}
BENCHMARK(BM_Thumbnails40Repeated)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vc
