// Storing a transcript of 50,000 words, as a transcription commit does under
// the dispatcher lock, against the least the database must do for it: the same
// prepared word INSERT in a bare loop over the same rows, in one transaction
// that first clears the old transcript and adds the two speakers. The store sorts, trims, checks
// the tiling and writes speakers and no_speech regions besides; it should stay within 1.5x of the
// bare loop.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/project/project.h"
#include "core/project/transcript_store.h"

namespace vc {
namespace {

constexpr int64_t kStoredWords = 50000;

// Words of 0.3 s in shuffled pairs, with a 0.5 s pause after every tenth and
// two alternating speakers.
std::vector<RecognizedWord> recognized_words() {
  std::vector<RecognizedWord> words;
  words.reserve(kStoredWords);
  int64_t tenths = 0;
  for (int64_t i = 0; i < kStoredWords; ++i) {
    words.push_back(RecognizedWord{"word" + std::to_string(i % 997),
                                   static_cast<uint32_t>((i / 25) % 2), Rational{tenths, 10},
                                   Rational{tenths + 3, 10}});
    tenths += (i % 10 == 9) ? 8 : 3;
  }
  for (size_t i = 0; i + 1 < words.size(); i += 2) std::swap(words[i], words[i + 1]);
  return words;
}

struct BenchProject {
  vc::testing::TempDir folder;
  std::optional<Project> project;

  BenchProject() {
    auto created = create_project(folder / "bench.vellumcast");
    if (!created) throw std::runtime_error(created.error().text());
    project.emplace(std::move(*created));
    auto source = project->connection().execute_batch(
        "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES ('a.wav', '" +
        std::string(64, 'a') + "', '{}')");
    if (!source) throw std::runtime_error(source.error().message);
  }
};

void BM_PersistTranscript(benchmark::State& bench) {
  BenchProject fixture;
  const std::vector<RecognizedWord> words = recognized_words();
  for (auto _ : bench) {
    auto persisted = persist_transcript(*fixture.project, 1, words, Rational{1, 1});
    if (!persisted) bench.SkipWithError(persisted.error().text().c_str());
    benchmark::DoNotOptimize(persisted);
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * kStoredWords);
}
BENCHMARK(BM_PersistTranscript)->Unit(benchmark::kMillisecond);

SqliteResult<void> bare_word_inserts(SqliteConnection& connection,
                                     const std::vector<RecognizedWord>& words,
                                     int64_t first_speaker_id) {
  auto insert = connection.prepare_cached(
      "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, end_den, "
      "speaker_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return std::unexpected(insert.error());
  int64_t seq = 0;
  for (const RecognizedWord& word : words) {
    const int64_t speaker_id = first_speaker_id + *word.speaker;
    auto bound = insert->bind_all(int64_t{1}, seq++, std::string_view(word.text), word.start.num,
                                  word.start.den, word.end.num, word.end.den, speaker_id);
    if (!bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

SqliteResult<void> bare_insert_loop(SqliteConnection& connection,
                                    const std::vector<RecognizedWord>& words) {
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto cleared = delete_source_transcript(connection, 1); !cleared) return cleared;
  if (auto speakers = connection.execute_batch(
          "INSERT INTO speakers (source_id, label) VALUES (1, 'Speaker 1'), (1, 'Speaker 2')");
      !speakers) {
    return speakers;
  }
  const int64_t first_speaker_id = sqlite3_last_insert_rowid(connection.handle()) - 1;
  if (auto inserted = bare_word_inserts(connection, words, first_speaker_id); !inserted) {
    return inserted;
  }
  return transaction->commit();
}

void BM_PersistTranscriptBareInsertLoop(benchmark::State& bench) {
  BenchProject fixture;
  const std::vector<RecognizedWord> words = recognized_words();
  for (auto _ : bench) {
    auto ran = bare_insert_loop(fixture.project->connection(), words);
    if (!ran) bench.SkipWithError(ran.error().message.c_str());
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * kStoredWords);
}
BENCHMARK(BM_PersistTranscriptBareInsertLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
