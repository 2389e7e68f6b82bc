// A waveform window read of 60 s through the shell over the fake host, from
// the ipc request to its reply, on two hours of 48 kHz stereo AAC whose media
// index is warm; beside it, `ffmpeg -ss S -t 60 -i src -f null -` at the same
// starts in the same run. Goal: at most 0.5 times the command's time, since
// the timeline asks on every scroll. Both work off the benchmark's thread (the
// shell's workers, the ffmpeg process), so each also counts the CPU time per
// window of the whole process or of the children.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <array>
#include <string>

#include "bench/audio_bench_media.h"
#include "shell/commands/commands_testing.h"

namespace vc {
namespace {

// Window starts in seconds, spread over the 7200 s.
constexpr std::array<int64_t, 6> kWindowStarts = {300, 5100, 1500, 6900, 3300, 4200};
constexpr int64_t kWindowSecs = 60;

double milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// The CPU time, user and system, of this process's threads, or of its children
// that have been waited for.
double cpu_milliseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

// Per window, over the timed iterations.
void count_cpu_per_window(benchmark::State& state, double cpu_ms) {
  const auto windows = static_cast<double>(state.iterations() * kWindowStarts.size());
  state.counters["cpu_ms_per_window"] = cpu_ms / windows;
}

std::string window_request(uint64_t id, int64_t start_secs) {
  return fmt::format(
      R"({{"request":{{"id":{},"op":"getWaveformPeaks","source_id":1,"buckets":2000,)"
      R"("start_micros":{},"end_micros":{}}}}})",
      id, start_secs * 1'000'000, (start_secs + kWindowSecs) * 1'000'000);
}

void BM_WaveformWindowThroughTheShell(benchmark::State& state) {
  const std::string source = audio_bench_media().two_hours.string();
  commands::ShellFixture shell;
  auto ipc = [&](const std::string& args) {
    auto outcome = shell.host->invoke(shell.shell.commands, "ipc", args);
    return host::outcome_of(shell.host->await(outcome));
  };
  (void)ipc(fmt::format(R"({{"request":{{"id":1,"op":"newProject","path":"{}"}}}})",
                        (shell.root / "bench.vellumcast").string()));
  const host::InvokeOutcome imported =
      ipc(fmt::format(R"({{"request":{{"id":2,"op":"importMedia","path":"{}"}}}})", source));
  if (!imported || imported->find(R"("kind":"imported")") == std::string::npos) {
    return state.SkipWithError(("import: " + imported.value_or(imported.error())).c_str());
  }
  // The first read builds the media index; the timed ones find it warm.
  (void)ipc(window_request(3, kWindowStarts[0]));
  uint64_t id = 4;
  const double cpu_before = cpu_milliseconds(RUSAGE_SELF);
  for (auto _ : state) {
    for (const int64_t start : kWindowStarts) {
      const host::InvokeOutcome peaks = ipc(window_request(id++, start));
      if (!peaks || peaks->find(R"("kind":"waveformPeaks")") == std::string::npos) {
        return state.SkipWithError(("window: " + peaks.value_or(peaks.error())).c_str());
      }
    }
  }
  count_cpu_per_window(state, cpu_milliseconds(RUSAGE_SELF) - cpu_before);
}
BENCHMARK(BM_WaveformWindowThroughTheShell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegSixtySecondsOfTwoHours(benchmark::State& state) {
  const std::string source = audio_bench_media().two_hours.string();
  const double cpu_before = cpu_milliseconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    for (const int64_t start : kWindowStarts) {
      const std::string command = fmt::format("ffmpeg -v error -nostdin -ss {} -t {} -i '{}' -f null -",
                                              start, kWindowSecs, source);
      if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
    }
  }
  count_cpu_per_window(state, cpu_milliseconds(RUSAGE_CHILDREN) - cpu_before);
}
BENCHMARK(BM_FfmpegSixtySecondsOfTwoHours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vc
