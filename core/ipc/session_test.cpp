/*
 * Exercises the session steps on real project files in a temporary directory. The fixture installs
 * a new project before each of its tests, which then either call the session functions directly or
 * send JSON requests through the dispatcher. Idle polling is driven by changing a row between
 * polls, and checkpoint failures are provoked by a second connection that holds the write lock.
 * The savedAs text conversion is tested without a project.
 */
#include "core/ipc/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/reply.h"
#include "core/project/sources.h"

namespace vc {
namespace {

using dispatcher_testing::envelope;
using dispatcher_testing::install_new_project;

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() { install_new_project(dispatcher, project_path()); }

  std::filesystem::path project_path() const { return dir / "a.vellumcast"; }
  // Needs an open session; tests that have closed it must not call this.
  SqliteConnection& connection() { return dispatcher.session->project.connection(); }
  // The random value makes every call a real write, and replacing an existing row counts as a
  // change too, so total_changes grows each time. A failed ASSERT here leaves only this helper,
  // not the calling test.
  void change_a_row() {
    ASSERT_TRUE(connection().execute_batch(
        "INSERT OR REPLACE INTO meta (key, value) VALUES ('hotwords', hex(randomblob(4)))"));
  }
  // Another connection holding the write lock, so a checkpoint cannot finish.
  SqliteConnection lock_the_file() {
    auto other = SqliteConnection::open(project_path(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(other);
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The lock lasts
    // as long as the returned connection, so the caller must keep it in a variable.
    EXPECT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
    return std::move(*other);
  }

  // Declared before the dispatcher so that it is destroyed after it: the session lets go of its
  // files before the directory object goes.
  testing::TempDir dir;
  Dispatcher dispatcher;
};

// One poll: whether a row changes before it, and what the poll answers.
struct Poll {
  bool change_before = false;
  bool checkpointed = false;
};

TEST_F(SessionTest, IdleCheckpointRunsOnceAfterAQuietPoll) {
  const std::vector<std::vector<Poll>> tables = {
      // Nothing changed since install: never.
      {{false, false}, {false, false}, {false, false}},
      // A change, then the same count twice: once; a third equal poll does not.
      {{true, false}, {false, true}, {false, false}, {false, false}},
      // A count that changes at every poll: never.
      {{true, false}, {true, false}, {true, false}, {true, false}},
      // Quiet again after busy polls: once.
      {{true, false}, {true, false}, {false, true}, {false, false}},
  };
  // All tables run on one session, so each starts from the state the one before left. The third
  // ends with a change still pending; the fourth begins with another change, so its first poll
  // records a new count instead of checkpointing.
  for (size_t t = 0; t < tables.size(); ++t) {
    for (size_t i = 0; i < tables[t].size(); ++i) {
      if (tables[t][i].change_before) change_a_row();
      auto ran = checkpoint_project_if_idle(dispatcher);
      ASSERT_TRUE(ran) << ran.error().message;
      EXPECT_EQ(*ran, tables[t][i].checkpointed) << "table " << t << " poll " << i;
    }
  }
}

TEST_F(SessionTest, AFailedIdleCheckpointStaysPendingAndTriesAgain) {
  change_a_row();
  // The first poll after the change only records the count; the checkpoint would come at the
  // second.
  ASSERT_EQ(checkpoint_project_if_idle(dispatcher), false);
  const int64_t seen = connection().total_changes();
  {
    // The block limits the lock's life: it is released at the closing brace, before the retry.
    SqliteConnection other = lock_the_file();
    auto failed = checkpoint_project_if_idle(dispatcher);
    ASSERT_FALSE(failed);
    // The message is SQLite's own text for SQLITE_BUSY, which wal_checkpoint supplies when the
    // lock shows up as a busy row.
    EXPECT_EQ(failed.error(), (IpcError{IpcErrorCode::Storage, "database is locked"}));
    EXPECT_EQ(dispatcher.session->idle_checkpoint.pending, seen);
  }
  // One poll is enough, because the failure kept the count pending. Had it been cleared, this poll
  // would record it again and answer false.
  EXPECT_EQ(checkpoint_project_if_idle(dispatcher), true);
  EXPECT_EQ(dispatcher.session->idle_checkpoint.pending, std::nullopt);
}

TEST_F(SessionTest, CheckpointAndCloseWithoutASessionDoNothing) {
  close_session(dispatcher);
  EXPECT_TRUE(checkpoint_project(dispatcher));
  EXPECT_EQ(checkpoint_project_if_idle(dispatcher), false);
  EXPECT_EQ(current_project_path(dispatcher), std::nullopt);
  // A second close in a row must be harmless as well.
  close_session(dispatcher);
  EXPECT_FALSE(dispatcher.session);
}

TEST_F(SessionTest, CloseProjectCheckpointsThenDropsTheSession) {
  change_a_row();
  EXPECT_EQ(envelope(dispatcher, R"({"id":1,"op":"closeProject"})"),
            R"({"id":1,"status":"ok","payload":{"kind":"ack"}})");
  EXPECT_FALSE(dispatcher.session);
  const std::filesystem::path wal = dir / "a.vellumcast-wal";
  // Both outcomes are right: the truncating checkpoint leaves a log of zero bytes, and SQLite
  // deletes the log when the last connection closes.
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
}

TEST_F(SessionTest, AFailedCloseCheckpointKeepsTheSession) {
  SqliteConnection other = lock_the_file();
  EXPECT_EQ(envelope(dispatcher, R"({"id":1,"op":"closeProject"})"),
            R"({"id":1,"status":"err","error":{"code":"storage","message":"database is locked"}})");
  // The close operation checkpoints first and stops at the error, so the project stays open and
  // the user can try again.
  EXPECT_TRUE(dispatcher.session);
}

TEST_F(SessionTest, InstallStartsEverySessionAfresh) {
  // This reference dies with the first session; it must not be used after the second install
  // below. Every field is moved off its initial value so that anything carried over would show.
  ProjectSession& first = *dispatcher.session;
  first.edit_mode = EditMode::Correct;
  first.playing = first.play_pending = true;
  first.preview_burn_in_armed = first.preview_punctuation_cues = true;
  first.position = Rational{3, 2};
  first.frame_seq = first.newest_seek_seq = first.play_generation = 7;
  first.idle_checkpoint.pending = 1;
  first.caption_style_cell->set(CaptionStyle{.size = CaptionSize::L});
  change_a_row();

  install_new_project(dispatcher, dir / "b.vellumcast");
  ProjectSession& second = *dispatcher.session;
  EXPECT_EQ(second.project.path(), dir / "b.vellumcast");
  EXPECT_EQ(second.edit_mode, EditMode::Edit);
  EXPECT_FALSE(second.playing || second.play_pending || second.preview_burn_in_armed ||
               second.preview_punctuation_cues);
  EXPECT_TRUE(identical(second.position, Rational{0, 1}));
  // The three counters are unsigned, so one sum checks them all; carried over they would give 21.
  EXPECT_EQ(second.frame_seq + second.newest_seek_seq + second.play_generation, 0u);
  EXPECT_EQ(second.idle_checkpoint, IdleCheckpointState{});
  EXPECT_EQ(second.checkpointed_changes, second.project.connection().total_changes());
  // The style was set in the first session's cell; a default here shows that the install made a
  // new cell.
  EXPECT_EQ(second.caption_style_cell->get(), CaptionStyle{});
  EXPECT_FALSE(second.edit_model);
}

TEST_F(SessionTest, SaveAsPlanAndDuplicateCommit) {
  auto plan = prepare_save_as(dispatcher, dir / "copy.vellumcast");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->source, project_path());
  EXPECT_EQ(plan->target, dir / "copy.vellumcast");
  // No copy was made: the commit looks only at whether a session is open and answers with the
  // plan's target.
  auto reply = commit_duplicate(dispatcher, *plan);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Reply(replies::SavedAs{(dir / "copy.vellumcast").string()}));
  EXPECT_EQ(current_project_path(dispatcher), project_path());

  close_session(dispatcher);
  const IpcError none{IpcErrorCode::NoProjectOpen, "no project is open"};
  EXPECT_EQ(prepare_save_as(dispatcher, dir / "x").error(), none);
  // The plan outlives the session it was made from, so the commit has to check for a session
  // itself.
  EXPECT_EQ(commit_duplicate(dispatcher, *plan).error(), none);
}

// The shell's save-as switch drops the session before the copy is opened; a
// copy that does not open leaves no project, and the original is untouched.
TEST_F(SessionTest, ACopyThatDoesNotOpenLeavesNoProject) {
  const SaveAsPlan plan{project_path(), dir / "never-written.vellumcast"};
  auto switched = switch_to_saved_copy(dispatcher, plan);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().code, IpcErrorCode::ProjectNotFound);
  EXPECT_FALSE(dispatcher.session);
  EXPECT_TRUE(open_project_session(project_path()));
}

// A source placed after the session was loaded: the first model accessor
// creates one clip over the passthrough axis; the loaded-model rule does not.
TEST_F(SessionTest, AModelIsCreatedOverThePassthroughAxisOnFirstUse) {
  EXPECT_EQ(edit_model_of_session(dispatcher).error().code, IpcErrorCode::NoTranscript);
  // The 2500000 passed here returns below as a clip end of 5/2, which is 2500000 over a million,
  // reduced.
  ASSERT_TRUE(import_source(dispatcher.session->project, dir.write("talk.wav", "x"),
                            std::string(64, 'a'), "{}", false, 2500000, std::nullopt,
                            std::nullopt));
  EXPECT_EQ(loaded_edit_model(dispatcher).error().code, IpcErrorCode::NoTranscript);
  auto model = edit_model_of_session(dispatcher);
  ASSERT_TRUE(model) << model.error().message;
  const std::vector<ClipRecord>& clips = (*model)->edit_state.timeline->timeline.clips;
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].source_in, (Rational{0, 1}));
  EXPECT_EQ(clips[0].source_out, (Rational{5, 2}));
  // Creating the model is not an edit, so there is nothing to undo.
  EXPECT_TRUE((*model)->undo.empty() && (*model)->redo.empty());
  // The model now lives in the session, so the accessor that refused before finds it.
  EXPECT_TRUE(loaded_edit_model(dispatcher));
}

TEST(SavedAsReply, ShowsIllFormedBytesAsReplacementCharacters) {
  // The byte FF can never occur in UTF-8. It becomes the three bytes EF BF BD, which encode
  // U+FFFD, and the text around it stays as it was.
  EXPECT_EQ(saved_as_reply("/p/\xFF.vellumcast"),
            Reply(replies::SavedAs{"/p/\xEF\xBF\xBD.vellumcast"}));
}

}  // namespace
}  // namespace vc
