// The wait a user has at every start: from starting vellumcast to its splash
// screen's page having loaded, against the host probe's one small page in the
// same run (goal: within 1.5 times the probe). Each program is started five
// times in turn on one virtual display, with VC_HOST_BENCH_LOADED making it
// end as that window's page loads; the medians in milliseconds are counters.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

constexpr int kStarts = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_StartToSplashLoaded(benchmark::State& state) {
  for (auto _ : state) {
    const testing::TempDir home;
    // "<name> <ms>" per start, timed by the shell around each run.
    const std::string script = fmt::format(
        "for i in $(seq {}); do for p in '{} splashscreen' '{} main'; do set -- $p; "
        "s=$(date +%s%N); HOME='{}' VC_HOST_BENCH_LOADED=$2 $1 >/dev/null 2>&1 || exit 1; "
        "e=$(date +%s%N); echo \"${{1##*/}} $(( (e - s) / 1000 ))\"; done; done",
        kStarts, VC_VELLUMCAST, VC_HOST_PROBE, home.path().string());
    const std::filesystem::path file = home.write("starts.sh", script);
    const testing::CommandOutput run = testing::run_command(
        fmt::format("xvfb-run -a -s '-screen 0 1280x800x24' sh '{}'", file.string()));
    std::map<std::string, std::vector<double>> starts;
    std::istringstream lines(run.out);
    std::string name;
    double micros = 0;
    while (lines >> name >> micros) starts[name].push_back(micros / 1000);
    if (run.status != 0 || starts["vellumcast"].size() != kStarts ||
        starts["vc-host-probe"].size() != kStarts) {
      state.SkipWithError("the programs did not start (is xvfb-run installed?)");
      return;
    }
    const double program = median(starts["vellumcast"]);
    const double probe = median(starts["vc-host-probe"]);
    state.counters["vellumcast_ms"] = program;
    state.counters["probe_ms"] = probe;
    state.counters["ratio"] = program / probe;
  }
}
BENCHMARK(BM_StartToSplashLoaded)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vc
