/*
 * Runs the annotation and bulk operations against a small project on disk and checks replies,
 * events, undo entries and stored bytes. The fixture creates the project, builds a five-word edit
 * model in memory and installs both as the dispatcher's session. Requests go through the
 * dispatcher as they would in use, after which the tests look into the model, the sink and the
 * file. The last two tests make projects of their own, because they are about how the stored
 * language picks the filler words.
 */
#include "core/ipc/annotation_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/fillers.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/project_fillers.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/session.h"
#include "core/project/meta.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

using dispatcher_testing::envelope;
using dispatcher_testing::request_of;
using project_testing::file_bytes;

// A project whose model holds five words over [0, 5): 1 to 4 a second each,
// and 5 starting where 3 does.
class AnnotationOpsTest : public ::testing::Test {
 protected:
  AnnotationOpsTest() {
    auto project = create_project(path);
    // Fatal gtest assertions cannot be used in a constructor, so a failed setup throws instead.
    if (!project) throw std::runtime_error(project.error().text());
    SourceTranscript transcript;
    for (int64_t i = 0; i < 4; ++i) {
      // For i = 2 this is word 3, "w3", from 2/1 to 3/1 seconds.
      transcript.words.push_back({i + 1, i, "w" + std::to_string(i + 1), {i, 1}, {i + 1, 1}});
    }
    // Last in the list, though it starts before word 4: it runs from 2 s to 5/2 s, inside word 3.
    // Order by id and order by time differ because of it.
    transcript.words.push_back({5, 4, "w5", {2, 1}, {5, 2}});
    transcript.duration = Rational{5, 1};
    auto model = new_edit_model(std::move(transcript), EditState{});
    if (!model) throw std::runtime_error(model.error().text);
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  }

  ReplyOutcome run(std::string_view text) {
    // Gives the typed outcome, for tests that look at ids or error codes; envelope gives the JSON
    // text instead. Events gather in the shared sink until a test clears it.
    return dispatch(dispatcher, request_of(text), sink).outcome;
  }
  EditModel& model() { return *dispatcher.session->edit_model; }
  Project& project() { return dispatcher.session->project; }
  // The project file with its write-ahead log, as they are on disk now.
  std::string stored_bytes() {
    // SQLite may leave a committed change in the log without touching the main file, so the main
    // file alone could look unchanged after a write.
    return file_bytes(path) + "|" + file_bytes(path.string() + "-wal");
  }

  // The order of these members matters. path is made from dir, and destruction runs backwards, so
  // the dispatcher lets go of the open project before the directory is removed.
  testing::TempDir dir;
  std::filesystem::path path = dir / "a.vellumcast";
  Dispatcher dispatcher;
  RecordingEventSink sink;
};

TEST_F(AnnotationOpsTest, TwoWordRangesAreTakenInTimeOrder) {
  const struct {
    const char* name;
    WordId start, end;
    WordId first, second;
  } cases[] = {
      {"the later word first is swapped", 3, 1, 1, 3},
      {"in order they are kept", 1, 3, 1, 3},
      {"an unknown start is kept for the model to refuse", 9, 1, 9, 1},
      {"an unknown end is kept too", 3, 9, 3, 9},
      {"equal starts are kept either way", 5, 3, 5, 3},
      {"equal starts, the other way", 3, 5, 3, 5},
      {"one word twice", 2, 2, 2, 2},
  };
  // Word 9 is not in the transcript, and words 3 and 5 both start at 2 s, which covers the two
  // reasons for leaving a pair as given.
  for (const auto& c : cases) {
    EXPECT_EQ(words_in_time_order(model(), c.start, c.end), std::pair(c.first, c.second))
        << c.name;
  }
}

TEST_F(AnnotationOpsTest, NothingToApplyLeavesHistoryEventsAndFileAlone) {
  // One real edit comes first, so that the replies must report can_undo as true. A default undo
  // state would not pass.
  ASSERT_TRUE(run(R"({"id":1,"op":"toggleStrikeWords","words":[2],"origin":"text"})"));
  // Drops the events of that strike; the check at the end is to see only those of the four
  // requests.
  sink.events.clear();
  // Read after the strike, so that its own write is part of the bytes compared.
  const std::string before = stored_bytes();
  const size_t undo_entries = model().undo.size();
  const EditState state = model().edit_state;
  const std::string nothing = R"("undo":{"can_undo":true,"can_redo":false}}})";
  // Each request is valid but finds nothing. The minimum of 0 would let any silence through, but
  // the transcript lists no silence regions, only words and a duration.
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"id":1,"op":"strikeSilences","min_duration_num":0,"min_duration_den":1,"origin":"text"})",
       R"({"id":1,"status":"ok","payload":{"kind":"silencesStruck","struck":0,)" + nothing},
      {R"({"id":2,"op":"strikeFillers","origin":"text"})",
       R"({"id":2,"status":"ok","payload":{"kind":"fillersStruck","struck":0,)" + nothing},
      {R"({"id":3,"op":"correctAllMatches","query":"nowhere","replacement":"x","origin":"text"})",
       R"({"id":3,"status":"ok","payload":{"kind":"matchesCorrected","corrected":0,)" + nothing},
      // The keeper alone, kept: nothing to strike or restore.
      {R"({"id":4,"op":"strikeTakes","takes":[[1]],"keeper":0,"origin":"text"})",
       R"({"id":4,"status":"ok","payload":{"kind":"takesStruck","struck":0,)" + nothing},
  };
  // The session is not reset between rows, so one comparison after the loop covers all four
  // requests.
  for (const auto& c : cases) {
    EXPECT_EQ(envelope(dispatcher, c.request, sink), c.reply);
  }
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(model().undo.size(), undo_entries);
  EXPECT_EQ(model().edit_state, state);
  EXPECT_EQ(stored_bytes(), before);
}

TEST_F(AnnotationOpsTest, AConnectedClipWithoutFrameIsCentredAtEightyPercent) {
  auto added = run(
      R"({"id":1,"op":"addConnectedClip","clip":1,"at":{"num":2,"den":4},"duration":{"num":1,"den":1},)"
      R"("content":{"kind":"text","text":"Hi","style":["box","bold",[255,255,255,255]]},"origin":"timeline"})");
  ASSERT_TRUE(added) << added.error().message;
  // Read from the newest undo entry, which holds the command as it was applied, with the defaults
  // filled in.
  const auto& command = std::get<ConnectedCommand>(model().undo.back().command.value);
  const ConnectedClip& clip = std::get<AddConnectedClip>(command).connected;
  EXPECT_EQ(clip.frame, (ConnectedFrame{5000, 5000, 8000}));
  // The request says 2/4, and it must be stored as 1/2 in numerator and denominator, not just be
  // equal in value.
  EXPECT_TRUE(identical(clip.at, Rational{1, 2}));
  // No other connected clip exists, so the lowest free lane is taken, and that is 1.
  EXPECT_EQ(clip.lane, 1u);
}

TEST_F(AnnotationOpsTest, OneLabelRangeIsAPlainAddLabelAndSeveralOneCompound) {
  // The range names word 3 before word 1, so the label must come out as 1 to 3. The third entry of
  // a range is its note.
  auto one = run(
      R"({"id":1,"op":"addLabels","ranges":[[3,1,null]],"title":"t","origin":"text"})");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(std::get<replies::LabelsAdded>(*one).ids, std::vector<LabelId>{1});
  EXPECT_EQ(model().undo.back().command,
            Command(AnnotationCommand{AddLabel{1, 1, 3, "t", std::nullopt}}));

  // The ids go on from the 1 used above and follow the order of the request: words 4 to 4 get id 2
  // although they come later in time than words 1 to 2.
  auto two = run(
      R"({"id":2,"op":"addLabels","ranges":[[4,4,"b"],[1,2,null]],"title":"t","origin":"text"})");
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(std::get<replies::LabelsAdded>(*two).ids, (std::vector<LabelId>{2, 3}));
  EXPECT_EQ(model().undo.back().command,
            Command(Compound{{AnnotationCommand{AddLabel{2, 4, 4, "t", "b"}},
                              AnnotationCommand{AddLabel{3, 1, 2, "t", std::nullopt}}}}));
}

TEST_F(AnnotationOpsTest, AnUnreadableIdCounterIsAnsweredAndChangesNothing) {
  // Text where a number belongs, so no id can be taken.
  ASSERT_TRUE(set_meta_value(project().connection(), "next_annotation_id", "seven"));
  const EditState state = model().edit_state;
  // These four operations take an id before they apply anything, so each must stop at the counter.
  for (const std::string_view request : {
           R"({"id":1,"op":"addChapter","word":1,"title":"t","origin":"text"})",
           R"({"id":1,"op":"addClip","start_word":1,"end_word":2,"title":"t","origin":"text"})",
           R"({"id":1,"op":"addLabel","start_word":1,"end_word":2,"title":"t","note":null,"origin":"text"})",
           R"({"id":1,"op":"addLabels","ranges":[[1,2,null]],"title":"t","origin":"text"})",
       }) {
    auto outcome = run(request);
    ASSERT_FALSE(outcome) << request;
    EXPECT_EQ(outcome.error().code, IpcErrorCode::ProjectCorrupt) << request;
  }
  // Checked once after the loop, since whatever one of the requests had left behind would still be
  // there.
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(model().undo.empty());
  EXPECT_EQ(model().edit_state, state);
}

TEST(ProjectFillerWords, TheStoredCodeIsTrimmedAndLowerCased) {
  testing::TempDir dir;
  auto project = create_project(dir / "a.vellumcast");
  ASSERT_TRUE(project);
  // " FR " is trimmed and lower-cased to "fr". "pt-BR" is not cut down to its first part; it gets
  // the same words as a project with no language.
  const struct {
    const char* stored;  // none: the key is absent
    std::optional<std::string_view> language;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"({"code":" FR ","origin":"explicit"})", "fr"},
      {R"({"code":"es","origin":"detected"})", "es"},
      {R"({"code":"pt-BR","origin":"detected"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows share one project and nothing removes the key again, so the row without a stored
    // value has to come first.
    if (c.stored != nullptr) {
      ASSERT_TRUE(set_meta_value(project->connection(), "project_language", c.stored));
    }
    auto words = project_filler_words(*project);
    ASSERT_TRUE(words) << words.error().message;
    EXPECT_EQ(*words, filler_words_for_language(c.language)) << (c.stored ? c.stored : "none");
  }
}

// The vocabulary is read before the model, so a corrupt language wins over
// the missing transcript.
TEST(ProjectFillerWords, ACorruptLanguageIsAnsweredBeforeNoTranscript) {
  testing::TempDir dir;
  Dispatcher dispatcher;
  dispatcher_testing::install_new_project(dispatcher, dir / "a.vellumcast");
  const std::string request = R"({"id":1,"op":"strikeFillers","origin":"text"})";
  // With no language stored, the missing transcript is what gets answered. The different answer
  // below is then due to the stored value alone.
  EXPECT_NE(envelope(dispatcher, request).find("no_transcript"), std::string::npos);
  // A JSON object that breaks off after the key cannot be parsed.
  ASSERT_TRUE(
      set_meta_value(dispatcher.session->project.connection(), "project_language", "{\"code\":"));
  EXPECT_NE(envelope(dispatcher, request).find("\"code\":\"project_corrupt\""), std::string::npos);
}

}  // namespace
}  // namespace vc
