// The playback engine's two hot paths: the device callback filling 10 ms of
// 48 kHz stereo from the ring (its share of the 10 ms period is the
// "period_pct" counter), and the producer's walk of a 200-cut, 10-minute
// programme of AAC into the ring (its speed over real time is "x_realtime").
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/base/temp_dir_testing.h"
#include "core/playback/playback_engine.h"

namespace vc {
namespace {

void BM_FillOutputBuffer10msStereo(benchmark::State& state) {
  PlaybackClock clock;
  OutputCallbackState callback;
  callback.ring = std::make_shared<AudioRing>(audio_ring_capacity(1, 48000));
  callback.output_latency_frames = clock.output_latency_frames;
  callback.producer_ended = clock.producer_ended;
  callback.underrun_frames = clock.underrun_frames;
  callback.frames_played = clock.frames_played;
  callback.device_channels = 2;
  callback.programme_channels = 1;
  callback.device_rate = 48000;
  const std::vector<float> programme(480, 0.25f);
  std::vector<float> out(960);
  // The producer's refill of what each callback takes is timed with it.
  callback.ring->write_some(programme);
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    fill_output_buffer(callback, out, {1.0, 1.01});
    callback.ring->write_some(programme);
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  state.counters["period_pct"] = seconds / static_cast<double>(state.iterations()) / 0.010 * 100;
}
BENCHMARK(BM_FillOutputBuffer10msStereo);

struct Programme {
  testing::TempDir dir;
  std::filesystem::path source = dir / "eleven.mp4";  // 48 kHz mono AAC
  RenderPlan plan;

  // 201 kept segments of 2.985 s with 0.3 s cut between them: 200 cuts, and a
  // 50 ms crossfade at every other seam.
  Programme() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t):s=48000:d=662\" -c:a aac -b:a 96k '" +
        source.string() + "'");
    for (int64_t j = 0; j <= 200; ++j) {
      const Rational start = rational_reduce(j * 3285, 1000);
      const Rational end = rational_reduce(j * 3285 + 2985, 1000);
      if (j > 0 && j % 2 == 0) {
        plan.steps.emplace_back(CrossfadeStep{{{}, {}, start, Rational{1, 20}}});
      }
      plan.steps.emplace_back(PlayStep{{}, {start, end}});
    }
  }
};

void BM_ProducerRenders200CutProgramme(benchmark::State& state) {
  static const Programme programme;
  const AudioDecodeSpec mono{std::nullopt, std::nullopt, 1};
  const auto stream = open_render_stream(programme.plan, programme.source, mono);
  if (!stream) {
    state.SkipWithError(render_stream_error_text(stream.error()).c_str());
    return;
  }
  double walked_seconds = 0;
  double programme_seconds = 0;
  for (auto _ : state) {
    // The ring as a play has it, drained at once as a fast device would.
    AudioRing ring(audio_ring_capacity(1, stream->sample_rate));
    OutputConverter converter = make_output_converter(1, stream->sample_rate, stream->sample_rate);
    std::vector<float> drain(8192);
    const auto began = std::chrono::steady_clock::now();
    const auto walked = stream_playback_programme(
        *stream, programme.source, mono, 0, [&](std::span<const float> samples) {
          const std::vector<float> converted = convert_for_output(converter, samples);
          for (std::span<const float> rest = converted; !rest.empty();) {
            rest = rest.subspan(static_cast<size_t>(ring.write_some(rest)));
            ring.read_some(drain);
          }
          return true;
        });
    walked_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!walked) state.SkipWithError(render_stream_error_text(walked.error()).c_str());
    programme_seconds += static_cast<double>(stream->total_frames) / stream->sample_rate;
  }
  state.counters["x_realtime"] = programme_seconds / walked_seconds;
}
BENCHMARK(BM_ProducerRenders200CutProgramme)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace vc
