// The level collectors of the noise-floor and dynamics readings fed one hour
// of 48 kHz stereo from a raw file, beside ffmpeg's astats reading the same
// file in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/analysis/levels.h"
#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

struct HourOfAudio {
  testing::TempDir dir;
  std::filesystem::path ten_minutes = dir / "ten.f32";
  std::filesystem::path hour = dir / "hour.f32";  // the ten minutes six times over

  HourOfAudio() {
    // A tone that sounds every other second over quiet noise.
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t)*lt(mod(t\\,2)\\,1)+0.001*(random(0)*2-1)|"
        "0.2*sin(2*PI*330*t)*lt(mod(t\\,2)\\,1)+0.001*(random(1)*2-1):s=48000:d=600\" "
        "-f f32le '" +
        ten_minutes.string() + "'");
    const std::string copy = "'" + ten_minutes.string() + "' ";
    testing::run_command("cat " + copy + copy + copy + copy + copy + copy + "> '" + hour.string() +
                         "'");
  }
};

const HourOfAudio& hour_of_audio() {
  static const HourOfAudio audio;
  return audio;
}

void BM_LevelCollectorsHour48kStereo(benchmark::State& state) {
  const HourOfAudio& audio = hour_of_audio();
  std::vector<float> chunk(1 << 18);  // whole stereo frames
  for (auto _ : state) {
    NoiseFloorCollector noise = new_band_level_collector(48000, 2);
    LevelHistogram dynamics = new_level_histogram(48000, 2);
    std::FILE* file = std::fopen(audio.hour.c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("no hour of audio");
      return;
    }
    size_t got = 0;
    while ((got = std::fread(chunk.data(), sizeof(float), chunk.size(), file)) > 0) {
      const std::span<const float> samples(chunk.data(), got);
      push_level_samples_interleaved(noise, samples);
      push_level_samples(dynamics, samples);
    }
    std::fclose(file);
    if (noise.broadband.windows != 72000) state.SkipWithError("not an hour of windows");
    benchmark::DoNotOptimize(noise_floor_from_levels(std::move(noise)));
    benchmark::DoNotOptimize(dynamics_spread_from_histogram(std::move(dynamics)));
  }
}
BENCHMARK(BM_LevelCollectorsHour48kStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_FfmpegAstatsHour48kStereo(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -nostdin -f f32le -ar 48000 -ac 2 -i '" +
                              hour_of_audio().hour.string() + "' -af astats -f null -";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegAstatsHour48kStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace vc
