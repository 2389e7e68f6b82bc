// Preview frames during play. Caption burn-in of a two-line caption into
// 1080 x 1920 RGBA frames, 300 frames 33 ms apart: goal under its 8 ms
// budget a frame. And the pump's whole frame of a 1080p RGBA source (decode,
// message, two image overlays, one text lane) over 300 frames of 30 fps
// video: goal under a quarter of the frame period, 8.3 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/playback/preview_compositing.h"

namespace vc {
namespace {

// Frames per benchmark iteration. Captions and overlays end at kFrames * 34 = 10,200 ms, past the
// last frame of either benchmark (299 * 33 = 9,867 ms and 299/30 s, about 9,967 ms), so every
// frame has something to draw.
constexpr int64_t kFrames = 300;

std::vector<TimedCaption> two_line_caption() {
  return {
      TimedCaption{"Every word you keep is a word your listeners hear, and every cut you "
                   "make is one they will never miss",
                   {},
                   0,
                   kFrames * 34}};
}

PreviewOverlayPlan caption_plan() {
  PreviewOverlayPlan plan;
  plan.captions = two_line_caption();
  plan.caption_style = std::make_shared<CaptionStyleCell>();
  plan.burn_in_armed = true;
  return plan;
}

void BM_BurnCaptionsPacedRgba1080x1920(benchmark::State& state) {
  constexpr uint32_t kWidth = 1080;
  constexpr uint32_t kHeight = 1920;
  OverlayState overlays;
  install_overlay_plan(overlays, caption_plan());
  // Started once before the loop, after the plan is installed, so that the timing covers the
  // burning and not this setup.
  if (!ensure_caption_burn_in(overlays, kWidth, kHeight, RenderPlan{})) {
    state.SkipWithError("caption burn-in did not start");
    return;
  }
  // Widening the first factor makes the whole product size_t: 8,294,400 bytes. The one buffer is
  // reused without being refilled, which keeps a copy per frame out of the timing.
  std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 4, 128);
  for (auto _ : state) {
    for (int64_t i = 0; i < kFrames; ++i) {
      // The 33 ms spacing exists only in the time passed in; the loop itself does not wait between
      // frames.
      burn_captions_paced(overlays, frame, Rational{i * 33, 1000});
    }
    benchmark::DoNotOptimize(frame.data());
  }
  // An iteration is 300 frames, so the 8 ms goal reads as 2,400 ms per iteration; the item rate
  // gives frames per second.
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BurnCaptionsPacedRgba1080x1920)->Unit(benchmark::kMillisecond);

struct PumpBenchMedia {
  // Must stay the first member: the paths below are built from it during initialization.
  testing::TempDir dir;
  std::string video = (dir / "programme.mp4").string();
  std::string picture = (dir / "picture.png").string();
  std::string logo = (dir / "logo.png").string();

  PumpBenchMedia() {
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    // Ten seconds at 30 fps gives exactly the kFrames frames that the pump loop asks for.
    testing::run_command(ffmpeg +
                         "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -c:v libx264 "
                         "-preset ultrafast -g 60 -pix_fmt yuv420p '" +
                         video + "'");
    testing::run_command(ffmpeg + "-f lavfi -i testsrc2=size=640x360 -frames:v 1 '" + picture +
                         "'");
    // The logo's alpha is scaled to 0.6, so one of the two overlays is translucent and needs real
    // blending.
    testing::run_command(
        ffmpeg +
        "-f lavfi -i \"testsrc2=size=400x400,format=rgba,colorchannelmixer=aa=0.6\""
        " -frames:v 1 '" +
        logo + "'");
  }
};

void BM_RenderPumpFrameRgba1080p(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count, and the media need encoding only once.
  static const PumpBenchMedia media;
  PreviewOverlayPlan plan;
  // The trailing sizes repeat those the pictures were generated with, 640x360 and 400x400; change
  // both together.
  plan.items.images = {{1, 0, kFrames * 34, {2500, 3000, 4000}, media.picture, {}, 640, 360},
                       {2, 0, kFrames * 34, {8000, 2000, 2500}, media.logo, {}, 400, 400}};
  plan.items.texts = {
      {1,
       "Episode 12: Editing by the word",
       0,
       kFrames * 34,
       2,
       {5000, 700, 800},
       TextStyle{CaptionPreset::Box, TextFont::SemiBold, {255, 255, 255, 255}, std::nullopt}}};
  const Rational end{10, 1};
  const RenderPlan programme{{PlayStep{{}, TimeRange{{}, end}}}, {}, end, end};
  for (auto _ : state) {
    // Each iteration gets a new seeker and overlay state, opened off the clock, so every run
    // decodes forward from the start instead of first going back from the last frame.
    state.PauseTiming();
    auto seeker = open_frame_seeker(media.video, VideoDecodeOptions{}, false);
    if (!seeker) {
      state.SkipWithError("the programme did not open");
      return;
    }
    OverlayState overlays;
    install_overlay_plan(overlays, plan);
    state.ResumeTiming();
    for (int64_t i = 0; i < kFrames; ++i) {
      auto frame = render_pump_frame(*seeker, overlays, programme, Rational{i, 30}, 0);
      benchmark::DoNotOptimize(frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_RenderPumpFrameRgba1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
