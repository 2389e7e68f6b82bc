// What every start of the program pays for native crash capture: starting the
// crash reporter (fork, the exec of the program itself, the hello). Goal:
// under 50 ms. Each reporter then loads the whole program, which takes far
// longer; it ends, outside the timing, when its socket closes, so that the
// next start does not compete with it.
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
// A fixed count, as each reporter's end takes far longer than its start.
BENCHMARK(BM_StartCrashReporter)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace vc::observe
