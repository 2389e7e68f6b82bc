// openProject's commit on a two-hour project: the dispatcher is held only for
// the switch (the file check, the new session in, the old one out), while
// opening and loading the file ran before without it. Goal: under 10 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/full_log_session.h"
#include "bench/two_hour_edit.h"
#include "core/base/poison_mutex.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/session.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/road/project_lifecycle.h"

namespace vc {
namespace {

void BM_OpenProjectCommitHold(benchmark::State& state) {
  FullLogSession made(two_hour_transcript(), two_hour_edit_state(false));
  const std::filesystem::path path = *current_project_path(made.dispatcher);
  close_session(made.dispatcher);
  PoisonMutex<Dispatcher> mutex("dispatcher mutex poisoned");
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = open_project_session(path);
    if (!loaded) {
      state.SkipWithError(loaded.error().message.c_str());
      break;
    }
    state.ResumeTiming();
    auto held = observe::lock_dispatcher_for_op(mutex, "openProject#commit", 1);
    benchmark::DoNotOptimize(road::install_if_present(*held, path, std::move(*loaded)));
  }
  close_session(*mutex.lock());
}
BENCHMARK(BM_OpenProjectCommitHold)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vc
