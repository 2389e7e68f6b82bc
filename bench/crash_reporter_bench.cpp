// What every start of the program pays for native crash capture: starting the
// crash reporter (fork, exec of the program itself, the hello and its ready
// answer). Goal: under 50 ms. The reporter ends, outside the timing, when its
// socket closes.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "core/base/temp_dir_testing.h"
#include "shell/observe/crash_handler.h"

namespace vc::observe {
namespace {

void BM_StartCrashReporter(benchmark::State& state) {
  const testing::TempDir reports;
  const Hello hello{"vellumcast-shell@bench", reports.path().string()};
  for (auto _ : state) {
    auto reporter = start_crash_reporter(VC_VELLUMCAST, hello);
    state.PauseTiming();
    if (!reporter) {
      state.SkipWithError(reporter.error().c_str());
      break;
    }
    reporter->socket.reset();
    ::waitpid(reporter->pid, nullptr, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartCrashReporter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc::observe
