// The undo log on a real project file: recording one edit with an empty log,
// just below the cap and at the cap (where every record folds the oldest row
// into the snapshot), and reopening a project whose log is full, beside the
// bare replay of the same entries.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "bench/cut_edit.h"
#include "core/base/temp_dir_testing.h"
#include "core/edit/edit_model.h"
#include "core/edit/replay.h"
#include "core/project/project.h"
#include "core/project/session_load.h"
#include "core/project/sqlite.h"
#include "core/project/undo_log.h"
#include "core/time/rational.h"

namespace vc {
namespace {

constexpr int64_t kLoggedClips = kCutEditClips;
constexpr int64_t kSeconds = 2 * kLoggedClips;

void run(SqliteConnection& connection, std::string_view sql) {
  if (!connection.execute_batch(sql)) std::abort();
}

// Words of 1/10 s spread evenly over the source, the gaps between them
// no_speech, so that the stored transcript tiles [0, kSeconds); each time is
// stored reduced, as the transcript store writes it.
void store_transcript(Project& project, int64_t words) {
  SqliteConnection& connection = project.connection();
  run(connection, "BEGIN");
  run(connection, fmt::format("INSERT INTO sources (source_id, rel_path, content_hash, "
                              "probe_json) VALUES (1, 'talk.wav', '{}', '{{}}')",
                              std::string(64, 'a')));
  run(connection, fmt::format("INSERT INTO placements (track_id, source_id, position, axis_num, "
                              "axis_den, src_in_num, src_in_den, src_out_num, src_out_den) VALUES "
                              "((SELECT track_id FROM tracks WHERE kind = 'audio'), 1, 0, 0, 1, "
                              "0, 1, {}, 1)",
                              kSeconds));
  auto word = connection.prepare(
      "INSERT INTO words (word_id, source_id, seq, text, start_num, start_den, end_num, end_den) "
      "VALUES (?1, 1, ?1, 'word', ?2, ?3, ?4, ?5)");
  auto gap = connection.prepare(
      "INSERT INTO non_speech_regions (source_id, kind, start_num, start_den, end_num, end_den) "
      "VALUES (1, 'no_speech', ?1, ?2, ?3, ?4)");
  const auto bind_range = [](SqliteStatement& row, int first, const Rational& start,
                             const Rational& end) {
    return row.bind(first, start.num) && row.bind(first + 1, start.den) &&
           row.bind(first + 2, end.num) && row.bind(first + 3, end.den);
  };
  // Word k starts at k * kSeconds / words, in tenths of that step.
  const int64_t den = 10 * words;
  for (int64_t k = 0; k < words; ++k) {
    const Rational start = rational_reduce(10 * k * kSeconds, den);
    const Rational end = rational_reduce(10 * k * kSeconds + words, den);  // 1/10 s later
    const Rational next = rational_reduce(10 * (k + 1) * kSeconds, den);
    if (!word->bind(1, k + 1) || !bind_range(*word, 2, start, end) || !word->run()) std::abort();
    word->reset();
    if (!bind_range(*gap, 1, end, next) || !gap->run()) std::abort();
    gap->reset();
  }
  run(connection, "COMMIT");
}

EditState base_state() {
  EditState state;
  state.timeline = cut_edit_timeline();
  return state;
}

// A project as a session leaves it: the base snapshot, and `rows` applied
// edits logged as the dispatcher logs them. The open model comes back too.
struct StoredProject {
  testing::TempDir folder;
  std::optional<Project> project;
  std::optional<EditModel> model;
};

void make_project(StoredProject& stored, int64_t words, int64_t rows) {
  stored.project.emplace(*create_project(stored.folder / "show.vellumcast"));
  Project& project = *stored.project;
  store_transcript(project, words);
  if (!write_edit_snapshot(project, base_state())) std::abort();
  run(project.connection(), "INSERT INTO meta (key, value) VALUES ('transitions_backfilled', '1')");
  auto loaded = load_project_session(project);
  if (!loaded || !*loaded) std::abort();
  stored.model = std::move(**loaded);
  for (int64_t k = 0; static_cast<int64_t>(stored.model->undo.size()) < rows; ++k) {
    const Command command = cut_edit_session_command(k);
    if (!apply_command(*stored.model, command, EditOrigin::Text)) continue;
    const UndoEntry& entry = stored.model->undo.back();
    if (!record_undo_entry(project, entry.command, entry.inverse, EditOrigin::Text,
                           stored.model->transcript,
                           TimelineRecord{entry.clip_ids, entry.birth_transition})) {
      std::abort();
    }
  }
}

// Puts the log back to `rows` rows after a record, outside the timing.
void trim_log(Project& project, int64_t rows) {
  run(project.connection(),
      "DELETE FROM undo_log WHERE entry_id = (SELECT max(entry_id) FROM undo_log)");
  if (!write_undo_cursor(project, static_cast<uint64_t>(rows))) std::abort();
}

void BM_RecordUndoEntry(benchmark::State& state) {
  const int64_t rows = state.range(0);
  StoredProject stored;
  make_project(stored, 20000, rows);
  Project& project = *stored.project;
  const Command command = CorrectionCommand{CorrectWord{1, "again"}};
  const Command inverse = CorrectionCommand{ClearCorrection{1}};
  const bool steady = rows >= static_cast<int64_t>(kUndoLogCap);
  for (auto _ : state) {
    if (!record_undo_entry(
            project, command, inverse, EditOrigin::Text, stored.model->transcript,
            TimelineRecord{{}, default_birth_transition(kDefaultCrossfadeDuration)})) {
      state.SkipWithError("the record failed");
      break;
    }
    if (steady) continue;
    state.PauseTiming();
    trim_log(project, rows);
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["clips"] = static_cast<double>(kLoggedClips);
}
BENCHMARK(BM_RecordUndoEntry)->Arg(0)->Arg(999)->Arg(1000)->Unit(benchmark::kMillisecond);

// Reopening (the whole load, from the file) and the bare replay of the same
// entries over the same base, which the load ends in.
void BM_ReopenFullLog(benchmark::State& state) {
  StoredProject stored;
  make_project(stored, 30000, static_cast<int64_t>(kUndoLogCap));
  Project& project = *stored.project;
  for (auto _ : state) {
    auto loaded = load_project_session(project);
    if (!loaded || !*loaded) state.SkipWithError("the load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["words"] = 30000;
}
BENCHMARK(BM_ReopenFullLog)->Unit(benchmark::kMillisecond);

// The part of reopening that reads the stored transcript.
void BM_ReopenTranscriptOnly(benchmark::State& state) {
  StoredProject stored;
  make_project(stored, 30000, static_cast<int64_t>(kUndoLogCap));
  for (auto _ : state) {
    auto transcript = load_source_transcript(*stored.project);
    if (!transcript || !*transcript) state.SkipWithError("the transcript did not load");
    benchmark::DoNotOptimize(transcript);
  }
  state.counters["words"] = 30000;
}
BENCHMARK(BM_ReopenTranscriptOnly)->Unit(benchmark::kMillisecond);

void BM_ReopenBareReplay(benchmark::State& state) {
  StoredProject stored;
  make_project(stored, 30000, static_cast<int64_t>(kUndoLogCap));
  Project& project = *stored.project;
  const SourceTranscript transcript = stored.model->transcript;
  auto history = read_edit_history(project, transcript);
  if (!history) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    EditHistory copy = *history;
    SourceTranscript words = transcript;
    state.ResumeTiming();
    auto model = replay_edit_history(std::move(words), std::move(copy.base),
                                     kDefaultCrossfadeDuration, std::move(copy.entries), 0);
    if (!model) state.SkipWithError("the replay was refused");
    benchmark::DoNotOptimize(model);
  }
  state.counters["words"] = 30000;
}
BENCHMARK(BM_ReopenBareReplay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
