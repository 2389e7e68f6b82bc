// What the caption and timeline exports hold the dispatcher mutex for: their
// prepare steps, which build the whole caption text or FCPXML document, on
// the two-hour edit of 20,000 words and 2,000 clips (goal: under 50 ms each,
// the lock's hold budget). The file is written after the mutex is released.
// The timeline export also probes the primary source under the mutex; the
// playhead's source is no media file, so that probe is measured on its own, on
// a real two-hour file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/two_hour_playhead.h"
#include "core/base/temp_dir_testing.h"
#include "core/export/fcpxml.h"
#include "core/ipc/export_ops.h"
#include "core/ipc/op.h"

namespace vc {
namespace {

using Clock = std::chrono::steady_clock;

// Arg: 0 the SRT captions, 1 the FCPXML document with its captions.
void BM_ExportPrepareHoldTwoHourEdit(benchmark::State& state) {
  TwoHourPlayhead playhead;
  Dispatcher& dispatcher = playhead.dispatcher;
  ops::ExportCaptions captions;
  captions.output_path = RequestPath{"captions.srt"};
  ops::ExportTimeline timeline;
  timeline.format = "fcpxml";
  timeline.output_path = RequestPath{"timeline.fcpxml"};
  timeline.include_captions = true;
  std::vector<double> costs_ms;
  for (auto _ : state) {
    const auto started = Clock::now();
    auto model = edit_model_of_session(dispatcher);
    auto prepared = state.range(0) == 0
                        ? prepare_caption_export(**model, captions)
                        : export_timeline(*dispatcher.session, **model, timeline);
    costs_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!prepared || !prepared->text) {
      state.SkipWithError(prepared ? "no text" : prepared.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(prepared);
  }
  std::ranges::sort(costs_ms);
  state.counters["median_ms"] = costs_ms[costs_ms.size() / 2];
  state.counters["max_ms"] = costs_ms.back();
}
BENCHMARK(BM_ExportPrepareHoldTwoHourEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Two hours of 64x36 video at 30 fps and 48 kHz AAC (ten minutes made by the
// ffmpeg command, then repeated), as many packets as a two-hour recording.
struct TwoHourRecording {
  testing::TempDir dir;
  std::filesystem::path path = dir / "two_hours.mp4";

  TwoHourRecording() {
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    const std::filesystem::path ten = dir / "ten.mp4";
    testing::run_command(ffmpeg +
                         "-f lavfi -i color=c=gray:s=64x36:r=30:d=600 "
                         "-f lavfi -i sine=f=220:sample_rate=48000:d=600 "
                         "-c:v libx264 -preset ultrafast -c:a aac -b:a 64k '" +
                         ten.string() + "'");
    testing::run_command(ffmpeg + "-stream_loop 11 -i '" + ten.string() + "' -c copy '" +
                         path.string() + "'");
  }
};

void BM_TimelineSourceProbeTwoHours(benchmark::State& state) {
  const TwoHourRecording recording;
  for (auto _ : state) {
    const SourceFormat format = probe_source_format(recording.path);
    if (!format.frame_rate) return state.SkipWithError("the recording did not probe");
    benchmark::DoNotOptimize(format);
  }
}
BENCHMARK(BM_TimelineSourceProbeTwoHours)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
