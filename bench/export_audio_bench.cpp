// Loudness measurement and MP3 encoding of 10 minutes of 48 kHz stereo, each
// beside the ffmpeg command doing the same work on the same samples in the
// same run. The goal is at most 1.2× the command's time.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/base/temp_dir_testing.h"
#include "core/export/audio_encode.h"
#include "core/export/loudness.h"

namespace vc {
namespace {

// Feeds the same ten minutes of generated stereo to the engine's functions, as samples in memory,
// and to ffmpeg child processes, as a raw file. The media is built once, on first use, and shared
// read-only by the four benchmarks. Declaration order matters: the path is formed from the
// directory, so the directory must be initialised first.
struct TenMinutes {
  testing::TempDir dir;
  std::filesystem::path raw = dir / "ten.f32";  // interleaved f32le, as the engine holds it
  PcmBuffer buffer{{}, 48000, 2};

  TenMinutes() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t)+0.02*random(0)|0.2*sin(2*PI*330*t):"
        "s=48000:d=600\" -f f32le '" +
        raw.string() + "'");
    const std::string bytes = testing::run_command("cat '" + raw.string() + "'").out;
    // 600 s × 48,000 × 2 channels gives 57,600,000 floats from 230,400,000 bytes. The resize must
    // come before the copy, which writes straight into the vector's storage.
    buffer.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(buffer.samples.data(), bytes.data(), buffer.samples.size() * sizeof(float));
  }
};

const TenMinutes& ten_minutes() {
  static const TenMinutes media;
  return media;
}

// Raw f32le carries no header, so format, rate and channel count have to be given before -i. The
// caller's arguments supply the filter or codec and the output.
void run_ffmpeg_on_ten_minutes(benchmark::State& state, const std::string& arguments) {
  const std::string input = "-f f32le -ar 48000 -ac 2 -i '" + ten_minutes().raw.string() + "' ";
  if (testing::run_command("ffmpeg -v error -nostdin -y " + input + arguments).status != 0) {
    state.SkipWithError("ffmpeg failed");
  }
}

void BM_MeasureLoudness10MinStereo(benchmark::State& state) {
  const PcmBuffer& buffer = ten_minutes().buffer;
  for (auto _ : state) {
    auto reading = measure_loudness(buffer);
    if (!reading) state.SkipWithError(loudness_graph_error_text(reading.error()).c_str());
    benchmark::DoNotOptimize(reading);
  }
}
// Wall time is what makes the pair comparable: ffmpeg works in a child process, whose CPU time is
// not counted as this process's own.
BENCHMARK(BM_MeasureLoudness10MinStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_FfmpegEbur128_10MinStereo(benchmark::State& state) {
  // The null muxer discards the output, so no result file is written.
  for (auto _ : state) run_ffmpeg_on_ten_minutes(state, "-af ebur128=peak=true -f null -");
}
BENCHMARK(BM_FfmpegEbur128_10MinStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_EncodeMp3_10MinStereo(benchmark::State& state) {
  const auto out = ten_minutes().dir / "ours.mp3";
  for (auto _ : state) {
    auto encoded = encode_audio_file(ten_minutes().buffer, AudioFormat::Mp3, out);
    if (!encoded) {
      state.SkipWithError(audio_encode_error_text(encoded.error(), AudioFormat::Mp3).c_str());
    }
  }
}
BENCHMARK(BM_EncodeMp3_10MinStereo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegMp3_10MinStereo(benchmark::State& state) {
  const std::string out = (ten_minutes().dir / "theirs.mp3").string();
  // The -y in the shared command lets each iteration overwrite the previous file without a prompt.
  for (auto _ : state) run_ffmpeg_on_ten_minutes(state, "-c:a libmp3lame -b:a 192k '" + out + "'");
}
BENCHMARK(BM_FfmpegMp3_10MinStereo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vc
