/*
 * Checks how recognized words become stored transcript rows, how speaker labels survive a new
 * speaker assignment, and how a project language is chosen. The fixture builds a fresh project
 * with two sources for each test; its tests call the store functions and read the tables back
 * through plain SQL as one string per row, so a whole table state compares as a vector. The tests
 * of label carrying and language choice pass values straight to the functions and open no project.
 */
#include "core/project/transcript_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::exec;
using project_testing::TempDir;

// Whole numbers need no denominator: r(3) is 3/1. An unreduced pair such as r(4, 2) lets a test
// see that the store writes 2/1.
Rational r(int64_t num, int64_t den = 1) {
  return Rational{num, den};
}

// Without a speaker argument the word has no speaker index, and its stored row joins no speaker.
RecognizedWord word(std::string text, Rational start, Rational end,
                    std::optional<uint32_t> speaker = std::nullopt) {
  return RecognizedWord{std::move(text), speaker, start, end};
}

// A project with sources 1 and 2.
class TranscriptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so project_ holds a value in
    // each body that runs.
    auto created = create_project(folder_ / "show.vellumcast");
    ASSERT_TRUE(created) << created.error().text();
    project_.emplace(std::move(*created));
    // These are the first rows of a new table, which is why the tests can name the sources 1 and 2
    // outright.
    exec(connection(),
         "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES "
         "('a.wav', '" +
             std::string(64, 'a') +
             "', '{}'), "
             "('b.wav', '" +
             std::string(64, 'b') + "', '{}')");
  }

  Project& project() { return *project_; }
  SqliteConnection& connection() { return project_->connection(); }

  std::vector<std::string> rows(const std::string& sql) {
    return project_testing::query_rows(connection(), sql);
  }

  // "text start_num/start_den end_num/end_den speaker label" per word of source 1.
  std::vector<std::string> stored_words(SourceId source_id = 1) {
    // seq leads each string, so the numbering is compared too. The LEFT JOIN keeps a word without
    // a speaker and shows "-" for its label; an inner join would lose that word.
    return rows(
        "SELECT w.seq || ' ' || w.text || ' ' || w.start_num || '/' || w.start_den || ' ' "
        "|| w.end_num || '/' || w.end_den || ' ' || COALESCE(s.label, '-') FROM words w "
        "LEFT JOIN speakers s USING (speaker_id) WHERE w.source_id = " +
        std::to_string(source_id.value) + " ORDER BY w.seq");
  }

  std::vector<std::string> stored_regions(SourceId source_id = 1) {
    // Ordered by start, so expected lists are written in time order whatever order the rows were
    // inserted in.
    return rows(
        "SELECT kind || ' ' || start_num || '/' || start_den || ' ' || end_num || '/' || "
        "end_den FROM non_speech_regions WHERE source_id = " +
        std::to_string(source_id.value) + " ORDER BY start_sec");
  }

  // Writes to source 1. A failure is reported but does not end the test, and the caller then gets
  // a default PersistedTranscript; a test that expects an error calls persist_transcript itself.
  PersistedTranscript persist(const std::vector<RecognizedWord>& words, Rational duration) {
    auto persisted = persist_transcript(project(), 1, words, duration);
    EXPECT_TRUE(persisted) << persisted.error().text();
    return persisted.value_or(PersistedTranscript{});
  }

  // Declared before project_, so it is destroyed after it and outlives the open project.
  TempDir folder_;
  std::optional<Project> project_;
};

// Words are stored in order of their start, and a start that lies before the end of the previous
// word is moved up to it. In the first case b comes first as 3/2 to 3, but a ends at 2, so b is
// stored second as 2 to 3.
TEST_F(TranscriptStoreTest, PersistTrimsOverlapsAndFillsTheGapsWithNoSpeech) {
  // The word "in", 6/5 to 9/5, lies inside a, 1 to 2, so nothing of it is left. The empty word at
  // 4 is dropped without stretching the axis of length 2, while "long", ending at 3, does stretch
  // it.
  const struct {
    const char* name;
    std::vector<RecognizedWord> words;
    Rational duration;
    std::vector<std::string> words_stored;
    std::vector<std::string> regions_stored;
  } cases[] = {
      {"overlap trimmed",
       {word("b", r(3, 2), r(3)), word("a", r(1), r(2))},
       r(3),
       {"0 a 1/1 2/1 -", "1 b 2/1 3/1 -"},
       {"no_speech 0/1 1/1"}},
      {"covered word and zero length dropped",
       {word("z", r(4), r(4)), word("a", r(1), r(2)), word("in", r(6, 5), r(9, 5))},
       r(2),
       {"0 a 1/1 2/1 -"},
       {"no_speech 0/1 1/1"}},
      {"gaps before, between and after",
       {word("x", r(5), r(6)), word("w", r(1), r(2))},
       r(10),
       {"0 w 1/1 2/1 -", "1 x 5/1 6/1 -"},
       {"no_speech 0/1 1/1", "no_speech 2/1 5/1", "no_speech 6/1 10/1"}},
      {"a word past the duration extends the axis",
       {word("long", r(1), r(3))},
       r(2),
       {"0 long 1/1 3/1 -"},
       {"no_speech 0/1 1/1"}},
      {"equal starts keep their order, rationals reduced",
       {word("first", r(0), r(2, 2)), word("second", r(0), r(4, 2))},
       r(4, 2),
       {"0 first 0/1 1/1 -", "1 second 1/1 2/1 -"},
       {}},
  };
  // The cases share one project, so each persist must also replace the words and regions of the
  // case before it.
  for (const auto& c : cases) {
    const PersistedTranscript result = persist(c.words, c.duration);
    EXPECT_EQ(stored_words(), c.words_stored) << c.name;
    EXPECT_EQ(stored_regions(), c.regions_stored) << c.name;
    EXPECT_EQ(result, (PersistedTranscript{c.words_stored.size(), c.regions_stored.size()}))
        << c.name;
  }
}

TEST_F(TranscriptStoreTest, PersistWithoutWordsOnlyClearsTheTranscript) {
  // Leaves a word, a speaker and regions on source 1, and the lines below add a correction and a
  // word on source 2, so the loop can show both what goes and what stays.
  persist({word("a", r(1), r(2), 0)}, r(3));
  exec(connection(),
       "INSERT INTO corrections (word_id, display_text) SELECT word_id, 'A' FROM words");
  ASSERT_TRUE(persist_transcript(project(), 2, std::vector{word("b", r(0), r(1))}, r(1)));

  // An empty list and a list of zero-length words must end alike: no words, and no region either,
  // although the whole duration of 5 is uncovered.
  for (const auto& words :
       {std::vector<RecognizedWord>{}, std::vector{word("z", r(1), r(1)), word("y", r(2), r(2))}}) {
    EXPECT_EQ(persist(words, r(5)), (PersistedTranscript{0, 0}));
    EXPECT_EQ(stored_words(), std::vector<std::string>{});
    EXPECT_EQ(stored_regions(), std::vector<std::string>{});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM corrections"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM speakers WHERE source_id = 1"),
              std::vector<std::string>{"0"});
  }
  EXPECT_EQ(stored_words(2), std::vector<std::string>{"0 b 0/1 1/1 -"});
}

TEST_F(TranscriptStoreTest, PersistNumbersSpeakersByRankAndNeverReusesWordIds) {
  // Index 3 comes before index 0 yet becomes Speaker 2: the number is the rank of the index among
  // those in use, not the order of appearance, and unused indices leave no gap.
  persist({word("a", r(0), r(1), 3), word("b", r(1), r(2)), word("c", r(2), r(3), 0)}, r(3));
  EXPECT_EQ(stored_words(), (std::vector<std::string>{"0 a 0/1 1/1 Speaker 2", "1 b 1/1 2/1 -",
                                                      "2 c 2/1 3/1 Speaker 1"}));
  EXPECT_EQ(rows("SELECT label FROM speakers ORDER BY speaker_id"),
            (std::vector<std::string>{"Speaker 1", "Speaker 2"}));
  const std::vector<std::string> first_ids = rows("SELECT MAX(word_id) FROM words");

  persist({word("d", r(0), r(1))}, r(1));
  // The earlier words are deleted by now, so ids counted up from the highest remaining row would
  // start over. Every new id must still be above every old one.
  EXPECT_GT(std::stoi(rows("SELECT MIN(word_id) FROM words")[0]), std::stoi(first_ids[0]));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speakers"), std::vector<std::string>{"0"});
}

TEST_F(TranscriptStoreTest, AFailedPersistLeavesTheOldTranscript) {
  // A word from 0 to 1 in a duration of 2 stores a region as well. This has to run before the
  // trigger exists, since the trigger would refuse that region.
  persist({word("kept", r(0), r(1))}, r(2));
  exec(connection(),
       "CREATE TEMP TRIGGER refuse BEFORE INSERT ON non_speech_regions "
       "BEGIN SELECT RAISE(ABORT, 'no regions today'); END");
  // The new word leaves a gap from 0 to 1, so a region insert is attempted and the trigger fires.
  // A word that filled the axis would never reach it.
  auto failed = persist_transcript(project(), 1, std::vector{word("new", r(1), r(2))}, r(2));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, TranscriptPersistErrorKind::Sqlite);
  EXPECT_EQ(failed.error().text(), "failed to write transcript: no regions today");
  // The reads below use the same connection and would also see uncommitted rows, so the
  // transaction has to be over before they mean anything.
  EXPECT_FALSE(connection().in_transaction());
  EXPECT_EQ(stored_words(), std::vector<std::string>{"0 kept 0/1 1/1 -"});
  EXPECT_EQ(stored_regions(), std::vector<std::string>{"no_speech 1/1 2/1"});
}

TEST_F(TranscriptStoreTest, SpeakerAssignmentOfAnotherLengthWritesNothing) {
  std::vector<RecognizedWord> words;
  for (int64_t i = 0; i < 118; ++i) words.push_back(word("w", r(i), r(i + 1), 0));
  persist(words, r(118));
  // SQLite counts rows changed since the connection opened, so an equal value afterwards shows
  // that no row was written, not even with the value it already had.
  const int64_t changes = connection().total_changes();
  const std::vector<std::optional<uint32_t>> assignment(120, 1u);
  auto refused = write_speaker_assignment(project(), 1, assignment);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "speaker assignment covers 120 words but the transcript has 118; it changed while "
            "the pass ran");
  EXPECT_EQ(connection().total_changes(), changes);

  // Source 2 has no words, so an empty assignment has the right length and succeeds with nothing
  // to write.
  auto empty = write_speaker_assignment(project(), 2, {});
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(*empty, (SpeakerAssignmentCounts{0, 0, 0}));
}

// Host starts with 10 words. With 6 of them on index 1 more than half moved there and the label
// follows; with 5 neither side has a majority and both speakers get default labels.
TEST_F(TranscriptStoreTest, SpeakerAssignmentCarriesAUsersLabelToTheMajorSide) {
  const struct {
    const char* name;
    int split;  // words of Host that go to index 1; the rest go to index 0
    std::vector<std::string> labels;
    uint64_t carried;
  } cases[] = {
      {"6 of 10", 6, {"Speaker 1", "Host"}, 1},
      {"5 of 10", 5, {"Speaker 1", "Speaker 2"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<RecognizedWord> words;
    // All words share one index, so persist creates a single speaker row and the UPDATE below
    // needs no WHERE.
    for (int64_t i = 0; i < 10; ++i) words.push_back(word("w", r(i), r(i + 1), 7));
    persist(words, r(10));
    exec(connection(), "UPDATE speakers SET label = 'Host'");
    exec(connection(),
         "INSERT INTO corrections (word_id, display_text) "
         "SELECT MIN(word_id), 'W' FROM words");
    // Unlike persist, an assignment must keep the word rows, because corrections refer to them by
    // word_id.
    const std::vector<std::string> ids_before = rows("SELECT word_id FROM words ORDER BY seq");

    std::vector<std::optional<uint32_t>> assignment;
    for (int i = 0; i < 10; ++i) assignment.push_back(i < c.split ? 1u : 0u);
    auto written = write_speaker_assignment(project(), 1, assignment);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(*written, (SpeakerAssignmentCounts{10, 2, c.carried})) << c.name;
    EXPECT_EQ(rows("SELECT label FROM speakers ORDER BY speaker_id"), c.labels) << c.name;
    // The word at seq 0 is below split in both cases, so it goes to index 1, whose speaker row
    // comes second.
    EXPECT_EQ(rows("SELECT s.label FROM words w JOIN speakers s USING (speaker_id) WHERE seq = 0"),
              std::vector<std::string>{c.labels[1]})
        << c.name;
    EXPECT_EQ(rows("SELECT word_id FROM words ORDER BY seq"), ids_before) << c.name;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM corrections"), std::vector<std::string>{"1"}) << c.name;
  }
}

// "Speaker " followed by digits alone counts as a default label and is not carried; "Speaker 2b"
// and the bare prefix count as the user's own text.
TEST(CarrySpeakerLabels, OnlyAUsersLabelOfAUniqueMutualMajorityPasses) {
  using Assignment = std::vector<std::optional<uint32_t>>;
  using Previous = std::vector<std::optional<SpeakerId>>;
  // In the case of four words of Ann and five of Bob, index 0 gets three of each, a tie. Index 1
  // gets two of Bob's against one of Ann's, but three of Bob's went to index 0, so no label
  // passes.
  const struct {
    const char* name;
    Previous previous;
    Assignment assignment;
    std::map<SpeakerId, std::string> labels;
    std::map<uint32_t, std::string> inherited;
  } cases[] = {
      {"default label", {1, 1, 1}, {0, 0, 0}, {{1, "Speaker 2"}}, {}},
      {"label with a letter", {1, 1, 1}, {0, 0, 0}, {{1, "Speaker 2b"}}, {{0, "Speaker 2b"}}},
      {"prefix alone", {1, 1, 1}, {0, 0, 0}, {{1, "Speaker "}}, {{0, "Speaker "}}},
      {"no label row", {1, 1, 1}, {0, 0, 0}, {}, {}},
      {"tie for the new index", {1, 2}, {0, 0}, {{1, "Ann"}, {2, "Bob"}}, {}},
      {"index is not its best old speaker's best",
       {1, 1, 1, 1, 2, 2, 2, 2, 2},
       {0, 0, 0, 1, 1, 1, 0, 0, 0},
       {{1, "Ann"}, {2, "Bob"}},
       {}},
      {"each takes its major side",
       {1, 1, 1, 2, 2, 2, 2},
       {0, 1, 1, 0, 0, 0, 1},
       {{1, "Ann"}, {2, "Bob"}},
       {{0, "Bob"}, {1, "Ann"}}},
      {"unassigned words count against the majority",
       {1, 1, 1},
       {0, std::nullopt, std::nullopt},
       {{1, "Ann"}},
       {}},
      {"new words without an old speaker",
       {std::nullopt, std::nullopt, 1},
       {0, 0, 0},
       {{1, "Ann"}},
       {{0, "Ann"}}},
  };
  for (const auto& c : cases) {
    // The distinct indices are derived from the assignment and sorted, so a case cannot list
    // indices that disagree with it.
    std::vector<uint32_t> indices;
    for (const auto& index : c.assignment) {
      if (index && std::ranges::find(indices, *index) == indices.end()) indices.push_back(*index);
    }
    std::ranges::sort(indices);
    EXPECT_EQ(carry_speaker_labels(c.previous, c.assignment, indices, c.labels), c.inherited)
        << c.name;
  }
}

TEST_F(TranscriptStoreTest, RenameSpeakerChangesOneLabel) {
  persist({word("a", r(0), r(1), 0)}, r(1));
  const SpeakerId id = std::stoll(rows("SELECT speaker_id FROM speakers")[0]);
  // The label is stored as given, outer spaces included. The result is the number of rows changed,
  // so an unknown id gives 0 and no error.
  EXPECT_EQ(rename_speaker(project(), id, "  Host ").value(), 1);
  EXPECT_EQ(rows("SELECT label FROM speakers"), std::vector<std::string>{"  Host "});
  EXPECT_EQ(rename_speaker(project(), id.value + 100, "Nobody").value(), 0);
}

TEST(ChooseProjectLanguage, RequestWinsThenAnExplicitSettingStays) {
  const ProjectLanguage explicit_de{"de", LanguageOrigin::Explicit};
  const ProjectLanguage detected_de{"de", LanguageOrigin::Detected};
  // An expected nullopt means there is nothing new to store. A blank request counts as none, while
  // "auto" leaves an explicit setting in place even when a language was detected.
  const struct {
    std::optional<std::string_view> requested;
    std::optional<std::string_view> detected;
    std::optional<ProjectLanguage> stored;
    std::optional<ProjectLanguage> expected;
  } cases[] = {
      {" EN ", "fr", explicit_de, ProjectLanguage{"en", LanguageOrigin::Explicit}},
      {"auto", "fr", explicit_de, std::nullopt},
      {std::nullopt, "fr", detected_de, ProjectLanguage{"fr", LanguageOrigin::Detected}},
      {"  ", " FR\t", std::nullopt, ProjectLanguage{"fr", LanguageOrigin::Detected}},
      {std::nullopt, "auto", detected_de, std::nullopt},
      {std::nullopt, std::nullopt, detected_de, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_project_language(c.requested, c.detected, c.stored), c.expected)
        << c.requested.value_or("(none)") << " / " << c.detected.value_or("(none)");
  }
  // Lower-casing reaches beyond ASCII here. "auto" and blank text name no language and give
  // nullopt.
  EXPECT_EQ(parse_project_language_code(" \u00c9S "), "\u00e9s");
  EXPECT_EQ(parse_project_language_code("AUTO"), std::nullopt);
  EXPECT_EQ(parse_project_language_code(" "), std::nullopt);
  EXPECT_EQ(parse_project_language_code("x-Klingon"), "x-klingon");
}

}  // namespace
}  // namespace vc
