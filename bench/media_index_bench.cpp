// The packet scan of the media index over a 20-minute MP3 (the container
// whose index is always built by scanning), beside `ffprobe -show_packets`
// reading the same packets in the same run.
#include <benchmark/benchmark.h>

#include "core/base/temp_dir_testing.h"
#include "core/media/internal/index_tier.h"

namespace vc {
namespace {

const std::filesystem::path& twenty_minute_mp3() {
  static const testing::TempDir dir;
  static const std::filesystem::path path = [] {
    std::filesystem::path file = dir / "talk.mp3";
    const testing::CommandOutput made = testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=1200 -c:a libmp3lame -b:a 64k '" +
        file.string() + "'");
    if (made.status != 0) return std::filesystem::path{};
    return file;
  }();
  return path;
}

void BM_IndexPacketScan20MinMp3(benchmark::State& state) {
  const std::filesystem::path& path = twenty_minute_mp3();
  for (auto _ : state) {
    auto index = scan_media_index_packets(path);
    if (!index) state.SkipWithError("the scan failed");
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_IndexPacketScan20MinMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_FfprobeShowPackets20MinMp3(benchmark::State& state) {
  const std::string command =
      "ffprobe -v error -show_packets '" + twenty_minute_mp3().string() + "' > /dev/null";
  for (auto _ : state) {
    testing::CommandOutput run = testing::run_command(command);
    if (run.status != 0) state.SkipWithError("ffprobe failed (is it installed?)");
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_FfprobeShowPackets20MinMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace vc
