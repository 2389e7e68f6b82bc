// What the preview pays in the host: frames of 1280x720 RGBA sent to the page
// over a channel, against a loopback TCP socket carrying the same bytes in the
// same run, and against copying them into memory fresh from the kernel, as the
// page's new buffer for each frame is. All run in the host probe under Xvfb
// and are timed inside it; the figures are counters (milliseconds per frame).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>

#include "core/base/temp_dir_testing.h"

namespace vc::host {
namespace {

void BM_WebKitChannelFrames(benchmark::State& state) {
  constexpr int kFrames = 60;
  for (auto _ : state) {
    const testing::CommandOutput run = testing::run_command(
        fmt::format("xvfb-run -a -s '-screen 0 1280x800x24' '{}' --bench-frames {} 2>/dev/null",
                    VC_HOST_PROBE, kFrames));
    double frames = 0;
    double channel_ms = 0;
    double socket_ms = 0;
    double fresh_copy_ms = 0;
    if (run.status != 0 ||
        std::sscanf(run.out.c_str(),
                    "frames: %lf, channel_ms: %lf, socket_ms: %lf, fresh_copy_ms: %lf", &frames,
                    &channel_ms, &socket_ms, &fresh_copy_ms) != 4) {
      state.SkipWithError("the host probe did not report (is xvfb-run installed?)");
      return;
    }
    state.counters["channel_ms_per_frame"] = channel_ms;
    state.counters["socket_ms_per_frame"] = socket_ms;
    state.counters["fresh_copy_ms_per_frame"] = fresh_copy_ms;
  }
}
BENCHMARK(BM_WebKitChannelFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vc::host
