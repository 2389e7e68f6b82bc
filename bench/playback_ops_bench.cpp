// The playback operations the front-end leans on: getPlaybackClock, request
// to reply, while a null-device stream plays (goal: under 1 ms at the 99th
// percentile, since the front-end polls it every frame), and a seek's prepare
// step under the dispatcher lock on the two-hour edit with 100 connected clips
// (goal: under 16 ms, one frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/full_log_session.h"
#include "bench/source_project.h"
#include "bench/two_hour_edit.h"
#include "core/base/temp_dir_testing.h"
#include "core/ipc/playback_ops.h"
#include "core/playback/audio_output.h"
#include "core/project/connected_assets.h"
#include "core/project/sources.h"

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

// The two-hour edit with a connected clip on every twentieth clip (all of
// them played), a tenth of them images, over a source file that is there.
class TwoHourPlayhead {
 public:
  TwoHourPlayhead() {
    const std::filesystem::path media = dir_ / "talk.mp4";
    std::ofstream(media) << "media";
    const std::filesystem::path still = dir_ / "still.png";
    std::ofstream(still) << "still";
    auto project = create_project(dir_ / "bench.vellumcast");
    if (!project) throw std::runtime_error(project.error().text());
    auto source = import_source(*project, media, std::string(64, 'a'), "{}", true, 7'200'000'000,
                                std::nullopt, std::nullopt);
    if (!source) throw std::runtime_error(source.error().text());
    auto asset = import_connected_asset_row(
        *project, still, {std::nullopt, std::string(64, 'b'), 5, 640, 360, false});
    if (!asset) throw std::runtime_error(asset.error().text());
    EditState state = two_hour_edit_state(false);
    Timeline& timeline = state.timeline->timeline;
    for (int64_t k = 0; k < 100; ++k) {
      const ClipRecord& host = timeline.clips[static_cast<size_t>(20 * k)];
      ConnectedContent content = ConnectedText{"lower third", TextStyle{}};
      if (k % 10 == 0) content = ConnectedImage{*asset};
      timeline.connected.push_back({k + 1, host.id, *rational_add(host.source_in, Rational{1, 1}),
                                    Rational{2, 1}, 1, ConnectedFrame{5000, 5000, 2000}, content});
    }
    state.timeline->next_connected_id = 101;
    auto model = new_edit_model(two_hour_transcript(), std::move(state));
    if (!model) throw std::runtime_error(model.error().text);
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  }
  TwoHourPlayhead(const TwoHourPlayhead&) = delete;
  TwoHourPlayhead& operator=(const TwoHourPlayhead&) = delete;
  ~TwoHourPlayhead() { close_session(dispatcher); }

  Dispatcher dispatcher;

 private:
  testing::TempDir dir_;
};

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
