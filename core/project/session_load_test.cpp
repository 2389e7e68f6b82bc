/*
 * Tests loading against a project database that the fixture provides. Each test stores rows,
 * through SQL or the project's own writers, opens the session and compares the model, the error
 * text, the stderr line or what the file holds afterwards. Several tests load the same project
 * more than once, since part of the behaviour is what one open leaves behind for the next.
 * Expected values come mostly from ten_second_transcript, the in-memory counterpart of the stored
 * ten-second fixture.
 */
#include "core/project/session_load.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/edit/edit_model_testing.h"
#include "core/project/meta.h"
#include "core/project/project_testing.h"
#include "core/project/session_load_testing.h"
#include "core/project/undo_log.h"

namespace vc {
namespace {

using project_testing::exec;
using vc::testing::cmd;
using vc::testing::ten_second_transcript;

// Reads column 0 only, so a query has to join whatever it wants compared into one text. A failed
// prepare marks the test as failed and gives an empty list; a step error ends the loop like the
// last row does.
std::vector<std::string> rows_of(Project& project, std::string_view sql) {
  std::vector<std::string> values;
  auto statement = project.connection().prepare(sql);
  EXPECT_TRUE(statement) << sql;
  while (statement && statement->step().value_or(false)) {
    values.emplace_back(statement->column_text(0));
  }
  return values;
}

class SessionLoadTest : public project_testing::ProjectTest {
 protected:
  void add_source() { session_load_testing::add_source(project()); }
  void add_placement(int64_t position, int64_t out_num, int64_t out_den) {
    session_load_testing::add_placement(project(), position, out_num, out_den);
  }
  void add_transcript() { session_load_testing::add_ten_second_transcript(project()); }
  // Writes to the log without applying the command to a model, so a test can also store a command
  // that the replay will refuse. The inverse is the same for every command and fits a correction
  // of word 11.
  void record(const Command& command) {
    auto recorded = record_undo_entry(project(), command, cmd(ClearCorrection{11}),
                                      EditOrigin::Text, ten_second_transcript(), TimelineRecord{});
    ASSERT_TRUE(recorded) << recorded.error().text();
  }
  // Gives none both for a failed load and for a project with nothing to edit, but only the failure
  // marks the test. The streamed text is evaluated only when the expectation fails, so error() is
  // not called on a good result.
  std::optional<EditModel> load() {
    auto loaded = load_project_session(project());
    EXPECT_TRUE(loaded) << session_load_error_text(loaded.error());
    return loaded ? std::move(*loaded) : std::nullopt;
  }
  // The reverse of load: an unexpected success marks the test and gives an empty text.
  std::string load_error() {
    auto loaded = load_project_session(project());
    EXPECT_FALSE(loaded);
    return loaded ? "" : session_load_error_text(loaded.error());
  }
  // Sorted by key, so two lists compare equal whatever order the rows were written in.
  std::vector<std::string> meta_rows() {
    return rows_of(project(), "SELECT key || '=' || value FROM meta ORDER BY key");
  }
};

// Covers both ways to have nothing to edit: no source at all, then a source with neither words nor
// placements. The final comparison would show a transitions_backfilled row if either open had
// reached the backfill.
TEST_F(SessionLoadTest, WithoutASourceThereIsNoModelAndNothingIsWritten) {
  const std::vector<std::string> before = meta_rows();
  auto loaded = load_project_session(project());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  add_source();
  loaded = load_project_session(project());
  ASSERT_TRUE(loaded) << "a wordless source without placements";
  EXPECT_FALSE(*loaded);
  EXPECT_EQ(meta_rows(), before);
}

TEST_F(SessionLoadTest, TheStoredTranscriptIsLoadedWithItsSpeakers) {
  add_transcript();
  auto model = load();
  ASSERT_TRUE(model);
  SourceTranscript expected = ten_second_transcript();
  EXPECT_EQ(model->transcript.words, expected.words);
  EXPECT_EQ(model->transcript.duration, (Rational{10, 1}));
  EXPECT_EQ(model->transcript.speakers, (std::vector<Speaker>{{1, "Host"}, {2, "Guest"}}));
  // One entry only: words stored without a speaker are missing from the map instead of being
  // mapped to some default.
  EXPECT_EQ(model->transcript.word_speakers, (std::map<WordId, SpeakerId>{{15, 2}}));
  EXPECT_EQ(model->crossfade_duration, (Rational{1, 100}));
  EXPECT_EQ(model->edit_state.timeline->timeline.clips.size(), 1u);
}

// The tables are read in their own order: words whose ids run against their
// seq, and regions stored later-first, still load in seq and time order.
TEST_F(SessionLoadTest, RowsStoredOutOfOrderLoadInOrder) {
  add_source();
  add_placement(0, 10, 1);
  SourceTranscript expected = ten_second_transcript();
  for (SourceWord& word : expected.words) {
    // Changes the expected word too, so the comparison below covers the new ids. The word with seq
    // 0 gets id 15 and the next 14, so reading by id would give the words backwards.
    word.id = 15 - word.seq;
    exec(project().connection(),
         fmt::format("INSERT INTO words (word_id, source_id, seq, text, start_num, start_den, "
                     "end_num, end_den) VALUES ({}, 1, {}, '{}', {}, 1, {}, 1)",
                     word.id, word.seq, word.text, word.start.num, word.end.num));
  }
  exec(project().connection(),
       "INSERT INTO non_speech_regions (source_id, kind, start_num, start_den, end_num, end_den) "
       "VALUES (1, 'silence', 8, 1, 10, 1), (1, 'no_speech', 4, 1, 7, 1)");
  auto model = load();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->transcript.words, expected.words);
  EXPECT_EQ(model->transcript.non_speech,
            (std::vector<NonSpeechRegion>{{{4, 1}, {7, 1}, NonSpeechKind::NoSpeech},
                                          {{8, 1}, {10, 1}, NonSpeechKind::Silence}}));
}

TEST_F(SessionLoadTest, PlacementsWithoutWordsGiveOneSilenceOverTheLargestOutPoint) {
  add_source();
  add_placement(0, 5, 1);
  // The largest value, 7.5 s, is neither the first nor the last row, so taking a row by its
  // position would give 5 or 7 instead.
  add_placement(1, 15, 2);
  add_placement(2, 7, 1);
  auto model = load();
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->transcript.words.empty());
  EXPECT_EQ(model->transcript.duration, (Rational{15, 2}));
  EXPECT_EQ(model->transcript.non_speech,
            (std::vector<NonSpeechRegion>{{{0, 1}, {15, 2}, NonSpeechKind::Silence}}));
}

TEST_F(SessionLoadTest, StoredTimesAreCheckedInOrder) {
  add_transcript();
  SqliteConnection& connection = project().connection();
  // Lets the updates below store times that the table's CHECK constraints would turn down, so that
  // the loader's own checks are reached.
  exec(connection, "PRAGMA ignore_check_constraints = ON");
  struct Case {
    std::string_view update;
    std::string error;
  };
  // Where a case breaks several columns, the expected text names the one checked first. In the
  // second, both denominators are 0 and the start numerator is -1, and the start denominator is
  // reported; in the third, the start numerator wins over the end denominator.
  const Case cases[] = {
      {"start_num = 1, start_den = 1, end_num = 1, end_den = 2",
       "time range end Rational { num: 1, den: 2 } precedes start Rational { num: 1, den: 1 }"},
      {"start_den = 0, start_num = -1, end_den = 0", "denominator must be positive, got 0"},
      {"start_num = -1, end_den = 0", "numerator must be non-negative, got -1"},
      {"end_den = -2", "denominator must be positive, got -2"},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact row again. ROLLBACK TO undoes the update but keeps the
    // savepoint open, hence the RELEASE after it.
    exec(connection, "SAVEPOINT c");
    exec(connection, fmt::format("UPDATE words SET {} WHERE word_id = 12", c.update));
    // Fails while reading the words, so the backfill does not begin its transaction inside the
    // open savepoint.
    auto loaded = load_project_session(project());
    ASSERT_FALSE(loaded) << c.update;
    EXPECT_EQ(session_load_error_text(loaded.error()), c.error);
    exec(connection, "ROLLBACK TO c; RELEASE c");
  }
  // The moved region is still a valid range by itself; only the check over the whole axis can
  // refuse it.
  exec(connection, "UPDATE non_speech_regions SET start_num = 5 WHERE kind = 'no_speech'");
  EXPECT_TRUE(load_error().starts_with("transcript does not tile the axis: ")) << load_error();
  // Loaded again because load_error returns only the text, and the kind is needed here.
  auto loaded = load_project_session(project());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(std::get<SessionLoadFailure>(loaded.error()).kind, SessionLoadFailureKind::NotTiled);
}

TEST_F(SessionLoadTest, TheCrossfadeSettingIsReduced) {
  add_transcript();
  exec(project().connection(),
       "INSERT INTO meta (key, value) VALUES ('crossfade_duration', '20/1000')");
  auto model = load();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->crossfade_duration, (Rational{1, 50}));
}

TEST_F(SessionLoadTest, TheTransitionBackfillRunsOnce) {
  add_transcript();
  EditState state;
  Shadow shadow;
  // Two clips, 0 to 4 and 7 to 10, make one edit point, and its transition belongs to the tail of
  // the first clip.
  for (auto [id, in, out] : {std::tuple{1, 0, 4}, std::tuple{2, 7, 10}}) {
    ClipRecord clip;
    clip.id = id;
    clip.source_in = Rational{in, 1};
    clip.source_out = Rational{out, 1};
    shadow.timeline.clips.push_back(clip);
  }
  // Above the ids 1 and 2 used here, so that a new clip cannot take one of them.
  shadow.next_clip_id = 3;
  state.timeline = shadow;
  ASSERT_TRUE(write_edit_snapshot(project(), state));

  auto model = load();
  ASSERT_TRUE(model);
  const Transition crossfade = default_birth_transition({1, 100});
  EXPECT_EQ(model->edit_state.timeline->timeline.clips[0].tail_transition, crossfade);
  EXPECT_EQ(get_meta_value(project(), "transitions_backfilled").value(),
            std::optional<std::string>("1"));
  // Reads the stored state without going through the load, which shows that the transition reached
  // the snapshot and not just the opened model.
  auto restored = restore_edit_state(project(), ten_second_transcript());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->state.timeline->timeline.clips[0].tail_transition, crossfade);

  // Puts the state without transitions back while the flag stays set, so a second backfill would
  // show up as a tail transition.
  ASSERT_TRUE(write_edit_snapshot(project(), state));
  model = load();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->edit_state.timeline->timeline.clips[0].tail_transition, std::nullopt)
      << "the flag keeps a second open from backfilling";
}

TEST_F(SessionLoadTest, ALegacySnapshotsDroppedTransitionsAreLogged) {
  add_transcript();
  // The flag is stored along with the snapshot, so the backfill is skipped and adds no transitions
  // of its own.
  exec(project().connection(),
       R"(INSERT INTO meta (key, value) VALUES ('transitions_backfilled', '1'), )"
       R"(('edit_state_snapshot', '{"corrections":{},"cuts":[[1,2]],"transitions":[)"
       R"({"anchor":[[7,1],[8,1]],"audio":{"kind":"crossfade","duration":[1,100]}},)"
       R"({"anchor":[[8,1],[9,1]],"audio":{"kind":"crossfade","duration":[1,100]}},)"
       R"({"anchor":[[9,1],[10,1]],"audio":{"kind":"crossfade","duration":[1,100]}}]}'))");
  ::testing::internal::CaptureStderr();
  auto model = load();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(model);
  EXPECT_EQ(logged, "[timeline] base-state conversion dropped 3 dormant transition(s)\n");
  EXPECT_EQ(model->edit_state.timeline->timeline.clips.size(), 2u);
}

TEST_F(SessionLoadTest, EntriesPastTheCursorBecomeRedoSteps) {
  add_transcript();
  for (const char* text : {"a", "b", "c", "d", "e"}) record(cmd(CorrectWord{11, text}));
  // Five corrections of the same word with the cursor at 3: all are replayed, "e" and "d" are
  // undone, and "c" remains.
  ASSERT_TRUE(write_undo_cursor(project(), 3));
  auto model = load();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->undo.size(), 3u);
  EXPECT_EQ(model->redo.size(), 2u);
  EXPECT_EQ(model->edit_state.corrections.at(11), "c");

  ASSERT_TRUE(write_undo_cursor(project(), 9));
  ::testing::internal::CaptureStderr();
  model = load();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->undo.size(), 5u);
  EXPECT_EQ(model->redo.size(), 0u);
  EXPECT_EQ(logged, "[undo] undo_cursor 9 is past the 5 logged entries; set to 5\n");
  // Read from the store, so the corrected cursor was written back and not only used for this open.
  EXPECT_EQ(read_undo_cursor(project()), 5u);

  // A cursor that is no number is refused as corrupt, unlike one that is merely too large.
  exec(project().connection(), "UPDATE meta SET value = 'x' WHERE key = 'undo_cursor'");
  EXPECT_EQ(load_error(), R"(project metadata is corrupt: invalid undo_cursor: "x")");
}

TEST_F(SessionLoadTest, ARefusedReplayFailsWithTheEditError) {
  add_transcript();
  // The timeline has no cut at 1 s to heal, so the stored command is refused when it is replayed,
  // and the load reports the model's own error type.
  record(cmd(HealAt{{1, 1}}));
  const std::string error = load_error();
  auto loaded = load_project_session(project());
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(std::holds_alternative<EditError>(loaded.error())) << error;
}

}  // namespace
}  // namespace vc
