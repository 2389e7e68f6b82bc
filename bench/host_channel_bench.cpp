// What the preview and the filmstrip pay in the host: frames of 1280x720 RGBA
// sent to the page over a channel, against a loopback TCP socket carrying the
// same bytes in the same run, and the round trip of a 1 MiB raw reply. Both run
// in the host probe under Xvfb and are timed inside it; the figures are
// counters (milliseconds per frame, microseconds per round trip).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "core/base/temp_dir_testing.h"

namespace vc::host {
namespace {

std::string run_probe(std::string_view mode, int count) {
  const testing::CommandOutput run = testing::run_command(fmt::format(
      "xvfb-run -a -s '-screen 0 1280x800x24' '{}' --{} {} 2>/dev/null", VC_HOST_PROBE, mode, count));
  return run.status == 0 ? run.out : std::string();
}

void BM_WebKitChannelFrames(benchmark::State& state) {
  constexpr int kFrames = 60;
  for (auto _ : state) {
    double frames = 0;
    double channel_ms = 0;
    double socket_ms = 0;
    if (std::sscanf(run_probe("bench-frames", kFrames).c_str(),
                    "frames: %lf, channel_ms: %lf, socket_ms: %lf", &frames, &channel_ms,
                    &socket_ms) != 3) {
      state.SkipWithError("the host probe did not report (is xvfb-run installed?)");
      return;
    }
    state.counters["channel_ms_per_frame"] = channel_ms;
    state.counters["socket_ms_per_frame"] = socket_ms;
  }
}
BENCHMARK(BM_WebKitChannelFrames)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WebKitRawReply(benchmark::State& state) {
  constexpr int kTrips = 100;
  for (auto _ : state) {
    double median = 0;
    double p99 = 0;
    int trips = 0;
    if (std::sscanf(run_probe("bench-raw", kTrips).c_str(),
                    "round trips: %d, median_us: %lf, p99_us: %lf", &trips, &median, &p99) != 3) {
      state.SkipWithError("the host probe did not report (is xvfb-run installed?)");
      return;
    }
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
  }
}
BENCHMARK(BM_WebKitRawReply)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vc::host
