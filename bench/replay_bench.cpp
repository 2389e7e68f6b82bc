// Reopening a project: 1,000 logged commands replayed over a stored edit of
// 2,000 clips, then the entries past the cursor undone. Once in a warm process
// (many runs in a row), and once as the first work of a fresh process, as a
// project open runs it. Both count the page faults the replay takes: a fresh
// process faults in every page it touches for the first time, which is most of
// what it pays over a warm one. The fresh child also reports the CPU time of its
// replay, which a loaded machine disturbs less than the time on the clock; the
// warm benchmark's CPU column is the figure to hold it against.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/cut_edit.h"
#include "core/edit/command_json.h"
#include "core/edit/edit_model.h"
#include "core/edit/replay.h"
#include "core/project/timeline_document.h"

namespace vc {
namespace {

// The page faults this process has taken so far that needed no disk.
int64_t minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The CPU time this process has used, user and system (page faults included).
double process_cpu_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr int64_t kClips = kCutEditClips;
constexpr std::size_t kLogged = 1000;

// A word of 1/2 s at every second; clip c keeps [2c, 2c + 1) with the second
// after it removed and a crossfade at each cut.
struct History {
  SourceTranscript transcript;
  EditState base;
  std::vector<ReplayEntry> entries;
};

SourceTranscript make_transcript() {
  SourceTranscript transcript;
  for (int64_t k = 0; k < 2 * kClips; ++k) {
    transcript.words.push_back({k + 1, k, "word", Rational{k, 1}, Rational{2 * k + 1, 2}});
  }
  transcript.duration = Rational{2 * kClips, 1};
  return transcript;
}

// The log as a live session writes it: only applied commands, each with the
// ids and birth transition it was given.
History make_history() {
  History history{make_transcript(), {}, {}};
  history.base.timeline = cut_edit_timeline();
  EditModel live = *new_edit_model(history.transcript, history.base);
  for (int64_t k = 0; history.entries.size() < kLogged; ++k) {
    const Command command = cut_edit_session_command(k);
    if (!apply_command(live, command, EditOrigin::Text)) continue;
    const UndoEntry& entry = live.undo.back();
    history.entries.push_back(
        {command, EditOrigin::Text, TimelineRecord{entry.clip_ids, entry.birth_transition}});
  }
  return history;
}

// The log as the store keeps it, one JSON line for each command and one for
// its record, so that a fresh process reads it without editing anything first.
std::string log_text(const std::vector<ReplayEntry>& entries) {
  std::string text;
  for (const ReplayEntry& entry : entries) {
    text += to_json_text(entry.command);
    text += '\n';
    text += to_json_text(entry.record);
    text += '\n';
  }
  return text;
}

std::vector<ReplayEntry> entries_from_log(std::istream& log) {
  std::vector<ReplayEntry> entries;
  std::string command;
  std::string record;
  while (std::getline(log, command) && std::getline(log, record)) {
    entries.push_back({*read_json_text<Command>(command), EditOrigin::Text,
                       *read_json_text<std::optional<TimelineRecord>>(record)});
  }
  return entries;
}

// Where the log lies, in the environment of the child process that
// BM_ReplayEditHistoryFreshProcess starts; only that child runs
// BM_ReplayLoggedOnce, which replays the log once as its first work and prints
// the milliseconds it took, its page faults and its CPU milliseconds on stderr.
// Both run under the engine's heap thresholds (engine_heap.cpp).
constexpr const char* kReplayLogSwitch = "VC_BENCH_REPLAY_LOG";

void BM_ReplayLoggedOnce(benchmark::State& state) {
  std::ifstream log(std::getenv(kReplayLogSwitch));
  std::vector<ReplayEntry> entries = entries_from_log(log);
  History history{make_transcript(), {}, {}};
  history.base.timeline = cut_edit_timeline();
  for (auto _ : state) {
    const int64_t faults_before = minor_faults();
    const double cpu_before = process_cpu_milliseconds();
    const auto start = std::chrono::steady_clock::now();
    // The model is freed inside the measurement, as the warm benchmark frees
    // each of its models, so that both measure the same work.
    const bool replayed =
        replay_edit_history(std::move(history.transcript), std::move(history.base),
                            kDefaultCrossfadeDuration, std::move(entries), 0)
            .has_value();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const double cpu = process_cpu_milliseconds() - cpu_before;
    std::fprintf(stderr, "%s %.3f %lld %.3f\n", replayed ? "replayed" : "refused", took.count(),
                 static_cast<long long>(minor_faults() - faults_before), cpu);
  }
}

[[maybe_unused]] const bool kChildRegistered = [] {
  if (std::getenv(kReplayLogSwitch) == nullptr) return false;
  benchmark::RegisterBenchmark("BM_ReplayLoggedOnce", BM_ReplayLoggedOnce)->Iterations(1);
  return true;
}();

struct ChildReplay {
  double milliseconds = -1;  // negative when the child failed
  long long faults = 0;
  double cpu_milliseconds = 0;
};

ChildReplay replay_in_child(const std::string& command) {
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return {};
  ChildReplay replay;
  char line[512];
  while (std::fgets(line, sizeof line, child) != nullptr) {
    double milliseconds = 0;
    long long faults = 0;
    double cpu_milliseconds = 0;
    if (std::sscanf(line, "replayed %lf %lld %lf", &milliseconds, &faults, &cpu_milliseconds) ==
        3) {
      replay = {milliseconds, faults, cpu_milliseconds};
    }
  }
  if (pclose(child) != 0) return {};
  return replay;
}

// Each iteration starts vc_bench again and takes the time the child measured.
void BM_ReplayEditHistoryFreshProcess(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "vc_bench_replay_log.jsonl";
  std::ofstream(path) << log_text(make_history().entries);
  const std::string command = std::string(kReplayLogSwitch) + "=" + path.string() + " " +
                              std::filesystem::read_symlink("/proc/self/exe").string() +
                              " --benchmark_filter=^BM_ReplayLoggedOnce/" + " 2>&1 >/dev/null";
  long long faults = 0;
  double cpu_milliseconds = 0;
  for (auto _ : state) {
    const ChildReplay replay = replay_in_child(command);
    if (replay.milliseconds < 0) {
      state.SkipWithError("the fresh replay failed");
      break;
    }
    state.SetIterationTime(replay.milliseconds / 1000);
    faults += replay.faults;
    cpu_milliseconds += replay.cpu_milliseconds;
  }
  std::filesystem::remove(path);
  state.counters["clips"] = static_cast<double>(kClips);
  state.counters["commands"] = static_cast<double>(kLogged);
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.counters["cpu_ms"] =
      benchmark::Counter(cpu_milliseconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReplayEditHistoryFreshProcess)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_ReplayEditHistory(benchmark::State& state) {
  const History history = make_history();
  const auto undo_count = static_cast<uint64_t>(state.range(0));
  int64_t faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    History copy = history;
    state.ResumeTiming();
    const int64_t faults_before = minor_faults();
    auto model =
        replay_edit_history(std::move(copy.transcript), std::move(copy.base),
                            kDefaultCrossfadeDuration, std::move(copy.entries), undo_count);
    faults += minor_faults() - faults_before;
    if (!model) state.SkipWithError("the replay was refused");
    benchmark::DoNotOptimize(model);
  }
  state.counters["clips"] = static_cast<double>(kClips);
  state.counters["commands"] = static_cast<double>(kLogged);
  state.counters["undone"] = static_cast<double>(undo_count);
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReplayEditHistory)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
