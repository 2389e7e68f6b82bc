// The playback operations the front-end leans on: getPlaybackClock, request
// to reply, while a null-device stream plays (goal: under 1 ms at the 99th
// percentile, since the front-end polls it every frame), and a seek's prepare
// step under the dispatcher lock on the two-hour edit with 100 connected clips
// (goal: under 16 ms, one frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/full_log_session.h"
#include "bench/source_project.h"
#include "bench/two_hour_playhead.h"
#include "core/base/temp_dir_testing.h"
#include "core/ipc/playback_ops.h"
#include "core/playback/audio_output.h"

namespace vc {
namespace {

using Clock = std::chrono::steady_clock;

void report_costs(benchmark::State& state, std::vector<double>& costs_us) {
  if (costs_us.empty()) return;
  std::ranges::sort(costs_us);
  state.counters["median_us"] = costs_us[costs_us.size() / 2];
  state.counters["p99_us"] = costs_us[costs_us.size() * 99 / 100];
}

// Ten minutes of tone, so the play outlasts the benchmark.
struct LongPlay {
  testing::TempDir dir;
  std::filesystem::path media = dir / "talk.wav";
  std::unique_ptr<AudioHost> host = make_null_audio_host(NullDeviceSettings{});
  LongPlay() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "sine=frequency=300:sample_rate=16000:d=600 -c:a pcm_s16le '" +
        media.string() + "'");
  }
};

void BM_GetPlaybackClockWhilePlaying(benchmark::State& state) {
  LongPlay play;
  SourceProject project(play.media);
  auto prepared = prepare_play_programme(project.dispatcher);
  if (!prepared) {
    state.SkipWithError(prepared.error().message.c_str());
    return;
  }
  auto handle = start_audio_stream(*play.host, prepared->render_plan, prepared->source,
                                   {std::nullopt, std::nullopt, 1}, prepared->start);
  if (!handle) {
    state.SkipWithError(playback_start_error_text(handle.error()).c_str());
    return;
  }
  DiscardingSink sink;
  if (!commit_play(project.dispatcher, prepared->generation, std::move(*handle), sink)) {
    state.SkipWithError("the commit failed");
    return;
  }
  std::vector<double> costs_us;
  for (auto _ : state) {
    const auto started = Clock::now();
    std::string reply =
        through_road(project.dispatcher, R"({"id":1,"op":"getPlaybackClock"})", sink);
    costs_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    benchmark::DoNotOptimize(reply);
  }
  if (!project.dispatcher.session->playback) state.SkipWithError("the play ended");
  report_costs(state, costs_us);
}
BENCHMARK(BM_GetPlaybackClockWhilePlaying)->Unit(benchmark::kMicrosecond);

// Arg: burn-in armed (1), which adds the captions of the whole programme.
void BM_PrepareSeekTwoHourEdit(benchmark::State& state) {
  TwoHourPlayhead playhead;
  playhead.dispatcher.session->preview_burn_in_armed = state.range(0) == 1;
  DiscardingSink sink;
  uint64_t seq = 0;
  std::vector<double> costs_us;
  for (auto _ : state) {
    ++seq;
    const auto started = Clock::now();
    auto prepared =
        prepare_seek(playhead.dispatcher, 3600 + static_cast<int64_t>(seq % 7), 1, seq, sink);
    costs_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    if (!prepared || !*prepared) {
      state.SkipWithError("no frame to render");
      return;
    }
    if ((*prepared)->frame.preview->items.texts.size() != 90) {
      state.SkipWithError("the connected clips are not all in the plan");
      return;
    }
    benchmark::DoNotOptimize(prepared);
  }
  report_costs(state, costs_us);
}
BENCHMARK(BM_PrepareSeekTwoHourEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
