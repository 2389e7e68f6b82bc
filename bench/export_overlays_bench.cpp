// What an export draws over each 1080p NV12 frame: two image overlays (an
// opaque 640 x 360 picture and a see-through 400 x 400 logo), one lane of text
// and a two-line caption, over 300 frames 33 ms apart. Goal: under 4 ms a
// frame, so that the drawing leaves the encoder its pace.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/export/export_burn_in.h"

namespace vc {
namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int64_t kFrames = 300;

struct OverlayBenchMedia {
  testing::TempDir dir;
  std::string picture = (dir / "picture.png").string();
  std::string logo = (dir / "logo.png").string();

  OverlayBenchMedia() {
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    testing::run_command(ffmpeg + "-f lavfi -i testsrc2=size=640x360 -frames:v 1 '" + picture +
                         "'");
    testing::run_command(ffmpeg +
                         "-f lavfi -i \"testsrc2=size=400x400,format=rgba,colorchannelmixer=aa=0.6\""
                         " -frames:v 1 '" +
                         logo + "'");
  }
};

ExportOverlays bench_overlays(const OverlayBenchMedia& media) {
  ExportOverlays overlays;
  overlays.burn_in = BurnInCaptions{
      // Two lines at 1080p: the burn-in script wraps it after "hear,".
      {TimedCaption{"Every word you keep is a word your listeners hear, and every cut you make "
                    "is one they will never miss",
                    {},
                    0,
                    kFrames * 33}},
      CaptionStyle{},
      CaptionPlacement::Bottom};
  overlays.items.images = {{1, 0, kFrames * 33, {2500, 3000, 4000}, media.picture, {}, 640, 360},
                           {2, 0, kFrames * 33, {8000, 2000, 2500}, media.logo, {}, 400, 400}};
  overlays.items.texts = {
      {1, "Episode 12: Editing by the word", 0, kFrames * 33, 2, {5000, 700, 800},
       TextStyle{CaptionPreset::Box, TextFont::SemiBold, {255, 255, 255, 255}, std::nullopt}}};
  return overlays;
}

void BM_DrawExportOverlays(benchmark::State& state) {
  static const OverlayBenchMedia media;
  auto burn_in = prepare_export_burn_in(kWidth, kHeight, bench_overlays(media));
  if (!burn_in) {
    state.SkipWithError(burn_in.error().c_str());
    return;
  }
  std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 3 / 2, 128);
  for (auto _ : state) {
    for (int64_t i = 0; i < kFrames; ++i) {
      draw_export_overlays(*burn_in, frame, kWidth, kHeight, i * 33);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  drop_export_burn_in(*burn_in);
}
BENCHMARK(BM_DrawExportOverlays)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
