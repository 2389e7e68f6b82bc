// Face detection as the export's framing runs it before the export starts:
// nine sampled times of 10 s of 1080p25 H.264 (the face tests' portrait over
// moving test colours, a keyframe every 2 s) on 1 and 2 threads, goal under
// 1 s on 2; and one detection of a 640 x 360 frame, goal under 50 ms. One
// thread is what a shared detector under a lock would give.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/analysis/face_detector.h"
#include "core/analysis/internal/face_scan_run.h"
#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

struct FaceBenchMedia {
  testing::TempDir dir;
  std::filesystem::path clip = dir / "portrait.mp4";
  std::vector<uint8_t> frame;  // the clip's first frame at 640 x 360, RGBA

  FaceBenchMedia() {
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=25:duration=10 -i " VC_TEST_PORTRAIT
        " -filter_complex '[1]scale=1024:1024[p];[0][p]overlay=448:28,format=yuv420p' "
        "-c:v libx264 -preset veryfast -g 50 '" +
        clip.string() + "'";
    testing::run_command(make);
    frame.resize(640 * 360 * 4);
    const testing::CommandOutput raw =
        testing::run_command("ffmpeg -hide_banner -loglevel error -nostdin -i '" + clip.string() +
                             "' -frames:v 1 -vf scale=640:360 -f rawvideo -pix_fmt rgba -");
    frame.assign(raw.out.begin(), raw.out.end());
  }
};

const FaceBenchMedia& face_bench_media() {
  static const FaceBenchMedia media;
  return media;
}

void BM_DetectFacesOverRangeNineTimes1080p(benchmark::State& state) {
  const FaceBenchMedia& media = face_bench_media();
  if (shared_face_detector() == nullptr) return state.SkipWithError("no face detector");
  const RenderPlan plan = *build_render_plan(rational_whole(10), nullptr);
  const FaceScanRun run{.threads = static_cast<size_t>(state.range(0))};
  int64_t round = 0;
  size_t confident = 0;
  for (auto _ : state) {
    // Each round's times differ by a nanosecond, so the cache never answers;
    // the frames shown stay the same.
    ++round;
    std::vector<Rational> times;
    for (int64_t i = 0; i < 9; ++i)
      times.push_back({i * 1'000'000'000 + 500'000'000 + round, 1'000'000'000});
    const FaceScan scan = detect_faces_over_range(plan, media.clip, times, run);
    confident = 0;
    for (const auto& faces : scan.faces) confident += confident_faces(faces).size();
    benchmark::DoNotOptimize(scan);
  }
  state.counters["confident_faces"] = static_cast<double>(confident);
}
BENCHMARK(BM_DetectFacesOverRangeNineTimes1080p)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DetectFacesIn640x360Frame(benchmark::State& state) {
  const FaceBenchMedia& media = face_bench_media();
  const FaceDetector* detector = shared_face_detector();
  if (detector == nullptr) return state.SkipWithError("no face detector");
  size_t found = 0;
  for (auto _ : state) {
    const auto faces = detect_in_scaled_frame(detector, media.frame, 640, 360, 1.0f / 3.0f);
    found = faces.size();
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectFacesIn640x360Frame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
