/*
 * Drives the edit operations from JSON requests to their replies and then looks at the model, the
 * stored undo rows, the cursor and the recorded events. The first two tests need no project; the
 * others share a fixture with a real project file and a small transcript. Replies are compared
 * either as whole envelope text or as decoded values through the fixture's helpers. Requests sent
 * with the fixture's sink leave their events there, while an envelope call without a sink argument
 * does not add to it.
 */
#include "core/ipc/edit_road.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/project/undo_log.h"

namespace vc {
namespace {

using dispatcher_testing::envelope;
using dispatcher_testing::request_of;

// The message is inserted without JSON escaping, so it must not hold quotes or backslashes.
std::string error_envelope(int id, std::string_view code, std::string_view message) {
  return "{\"id\":" + std::to_string(id) + R"(,"status":"err","error":{"code":")" +
         std::string(code) + R"(","message":")" + std::string(message) + "\"}}";
}

TEST(TickGrid, TimesMustBeWholeTicksCompoundsIncluded) {
  // 7 divides 254016000000 and 11 does not; the check comes before the session.
  Dispatcher dispatcher;
  // Shared by three cases, as each of them ends in the same reduced time.
  const std::string off_grid = error_envelope(
      1, "off_tick_grid", "1/11 s is not a whole number of ticks (254016000000 per second)");
  // The first case is on the grid and therefore gets as far as the missing project. The second
  // shows 2/22 reported as 1/11, and the third finds the bad time in the second member of a
  // Compound.
  const struct {
    std::string request;
    std::string envelope;
  } cases[] = {
      {R"({"id":1,"op":"applyCommand","command":{"kind":"BladeAt","at":{"num":1,"den":7}},"origin":"timeline"})",
       error_envelope(1, "no_project_open", "no project is open")},
      {R"({"id":1,"op":"applyCommand","command":{"kind":"BladeAt","at":{"num":2,"den":22}},"origin":"timeline"})",
       off_grid},
      {R"({"id":1,"op":"applyCommand","command":[{"kind":"CorrectWord","word":1,"text":"a"},{"kind":"BladeAt","at":{"num":1,"den":11}}],"origin":"text"})",
       off_grid},
      {R"({"id":1,"op":"nudgeCutEdge","command":{"kind":"TrimClipIn","clip":1,"to":{"num":1,"den":11},"cut":"remove"},"origin":"timeline","repeat":false})",
       off_grid},
      // A two-clip move is refused before the session is looked at.
      {R"({"id":1,"op":"nudgeCutEdge","command":{"kind":"MoveClips","first":1,"last":2,"before":null},"origin":"timeline","repeat":false})",
       error_envelope(
           1, "invalid_command",
           "nudgeCutEdge takes a TrimClipIn, TrimClipOut, RollEdit or one-clip MoveClips")},
  };
  for (const auto& c : cases) EXPECT_EQ(envelope(dispatcher, c.request), c.envelope) << c.request;
}

TEST(CommandWalks, StructuralAndTimelineTestsLookInsideCompounds) {
  const Command blade = StructuralCommand{BladeAt{Rational{1, 1}}};
  const Command correction = CorrectionCommand{CorrectWord{1, "a"}};
  // A framing command separates the two tests: it is not structural, yet it touches the timeline.
  const Command zoom = FramingCommand{SetClipZoom{}};
  const Command rename = AnnotationCommand{RenameChapter{1, "t"}};
  EXPECT_TRUE(is_structural_command(blade));
  EXPECT_FALSE(is_structural_command(zoom));
  // The matching command stands last, so the walk has to go past the first member.
  EXPECT_TRUE(is_structural_command(Compound{{correction, blade}}));
  EXPECT_FALSE(is_structural_command(Compound{{correction, rename}}));
  EXPECT_TRUE(command_touches_timeline(zoom));
  EXPECT_TRUE(command_touches_timeline(Compound{{rename, zoom}}));
  EXPECT_FALSE(command_touches_timeline(Compound{{rename, correction}}));
}

// A project with a model of four one-second words (ids 1 to 4) over [0, 4).
class EditRoadTest : public ::testing::Test {
 protected:
  EditRoadTest() {
    auto project = create_project(dir / "a.vellumcast");
    // Failures throw because the fatal ASSERT macros cannot be used in a constructor.
    if (!project) throw std::runtime_error(project.error().text());
    SourceTranscript transcript;
    for (int64_t i = 0; i < 4; ++i) {
      // For i = 2 this gives word id 3, text "w3", from 2 s to 3 s.
      transcript.words.push_back({i + 1, i, "w" + std::to_string(i + 1), {i, 1}, {i + 1, 1}});
    }
    // Equals the end of the last word, so the words fill the source without a gap.
    transcript.duration = Rational{4, 1};
    auto model = new_edit_model(std::move(transcript), EditState{});
    if (!model) throw std::runtime_error(model.error().text);
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  }

  // Keeps the decoded outcome, refusals included, and records events in the fixture's sink.
  ReplyOutcome run(std::string_view text) {
    return dispatch(dispatcher, request_of(text), sink).outcome;
  }
  // For requests that must succeed: a refusal throws with its message, and std::get throws when
  // the reply is of another type.
  replies::Applied applied(std::string_view text) {
    ReplyOutcome outcome = run(text);
    if (!outcome) throw std::runtime_error(outcome.error().message);
    return std::get<replies::Applied>(*outcome);
  }
  // Refers to the live model, so a test that needs an earlier state has to take a copy.
  EditModel& model() { return *dispatcher.session->edit_model; }
  Project& project() { return dispatcher.session->project; }
  uint64_t rows() { return count_undo_rows(project()).value(); }
  uint64_t cursor() { return read_undo_cursor(project()).value(); }
  std::vector<EditOrigin> event_origins() {
    std::vector<EditOrigin> origins;
    for (const EngineEvent& event : sink.events) {
      // Throws on an event of another type, so reading the origins also proves that each event is
      // a StateChanged.
      origins.push_back(std::get<events::StateChanged>(event).origin);
    }
    return origins;
  }

  // Declared first and therefore destroyed last, after the dispatcher that holds the project
  // opened inside it.
  testing::TempDir dir;
  Dispatcher dispatcher;
  RecordingEventSink sink;
};

constexpr std::string_view kDeleteWord2 =
    R"({"id":1,"op":"applyCommand","command":{"kind":"DeleteWords","words":[2]},"origin":"text"})";

// Builds a nudge of clip 1 to a time in quarter seconds: 3 gives 3/4 s. Each one asks for a
// repeat, so a test sees whether the model really joins it.
std::string trim_in(int quarters, std::string_view kind = "TrimClipIn") {
  return R"({"id":1,"op":"nudgeCutEdge","command":{"kind":")" + std::string(kind) +
         R"(","clip":1,"to":{"num":)" + std::to_string(quarters) +
         R"(,"den":4},"cut":"remove"},"origin":"timeline","repeat":true})";
}

TEST_F(EditRoadTest, CorrectModeRefusesStructuralCommandsOnly) {
  ASSERT_TRUE(run(R"({"id":1,"op":"setEditMode","mode":"correct"})"));
  EXPECT_EQ(envelope(dispatcher, R"({"id":2,"op":"getEditMode"})"),
            R"({"id":2,"status":"ok","payload":{"kind":"editMode","mode":"correct"}})");
  const std::string refused = error_envelope(1, "structural_edit_in_correction_mode",
                                             "correction mode cannot apply a structural command");
  EXPECT_EQ(envelope(dispatcher, kDeleteWord2), refused);
  // One structural member is enough to refuse the whole Compound, its harmless correction
  // included.
  EXPECT_EQ(
      envelope(
          dispatcher,
          R"({"id":1,"op":"applyCommand","command":[{"kind":"CorrectWord","word":1,"text":"a"},{"kind":"DeleteWords","words":[2]}],"origin":"text"})"),
      refused);
  EXPECT_EQ(rows(), 0u);
  // The mode change went through this sink, and it is not an edit step, so nothing was announced.
  EXPECT_TRUE(sink.events.empty());

  const replies::Applied corrected = applied(
      R"({"id":1,"op":"applyCommand","command":{"kind":"CorrectWord","word":1,"text":"a"},"origin":"text"})");
  EXPECT_FALSE(corrected.timeline) << "a correction does not touch the timeline";
  EXPECT_TRUE(applied(trim_in(1)).timeline) << "a nudge applies in either mode";
  // The nudge asked for a repeat, but the newest step was a correction, so it got a row of its
  // own.
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(event_origins(), (std::vector{EditOrigin::Text, EditOrigin::Timeline}));
}

TEST_F(EditRoadTest, RepeatedNudgesOfOneEdgeAreOneStep) {
  // A copy, since the live timeline changes with each nudge below.
  const Timeline start = model().edit_state.timeline->timeline;
  // Nothing precedes it, so even a request marked as a repeat starts a new step.
  EXPECT_FALSE(applied(trim_in(1)).coalesced);
  EXPECT_TRUE(applied(trim_in(2)).coalesced);
  EXPECT_TRUE(applied(trim_in(3)).coalesced);
  EXPECT_EQ(rows(), 1u);
  EXPECT_EQ(cursor(), 1u);
  EXPECT_EQ(sink.events.size(), 3u) << "one stateChanged per applied step";

  // One undo takes back all three nudges, after which nothing is left to undo.
  EXPECT_EQ(
      envelope(dispatcher, R"({"id":5,"op":"undo"})"),
      R"({"id":5,"status":"ok","payload":{"kind":"undoRedo","changed":true,"undo":{"can_undo":false,"can_redo":true}}})");
  EXPECT_EQ(model().edit_state.timeline->timeline, start);
  EXPECT_EQ(cursor(), 0u);

  // After an undo, a repeat is a new step; so is another kind of the same clip.
  EXPECT_FALSE(applied(trim_in(1)).coalesced);
  // 15/4 s is 3.75 s, a quarter second before the clip's end at 4 s.
  EXPECT_FALSE(applied(trim_in(15, "TrimClipOut")).coalesced);
  // Two and not three: the undone row was replaced by the first new nudge, and the trim of the
  // other edge added the second.
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(event_origins().back(), EditOrigin::Timeline);
}

TEST_F(EditRoadTest, OnlyTimelineStepsCarryASnapshot) {
  const replies::Applied blade = applied(
      R"({"id":1,"op":"applyCommand","command":{"kind":"BladeAt","at":{"num":2,"den":1}},"origin":"timeline"})");
  ASSERT_TRUE(blade.timeline);
  EXPECT_EQ(blade.timeline->clip_ids.size(), 1u);
  // The cut at 2 s splits the single clip over [0, 4) in two.
  EXPECT_EQ(blade.timeline->clips.size(), 2u);
  // The rename below needs an existing chapter.
  ASSERT_TRUE(run(
      R"({"id":2,"op":"applyCommand","command":{"kind":"AddChapter","id":1,"word":1,"title":"A"},"origin":"text"})"));
  EXPECT_FALSE(
      applied(
          R"({"id":3,"op":"applyCommand","command":{"kind":"RenameChapter","id":1,"title":"B"},"origin":"text"})")
          .timeline);
}

TEST_F(EditRoadTest, UndoAndRedoMoveTheStoredCursor) {
  // A sink of its own keeps the empty undo apart from the events compared at the end.
  RecordingEventSink quiet;
  // SQLite counts updated rows even when the value stays the same, so rewriting a cursor of 0
  // would show up too.
  const int64_t changes = project().connection().total_changes();
  EXPECT_EQ(
      envelope(dispatcher, R"({"id":1,"op":"undo"})", quiet),
      R"({"id":1,"status":"ok","payload":{"kind":"undoRedo","changed":false,"undo":{"can_undo":false,"can_redo":false}}})");
  EXPECT_EQ(project().connection().total_changes(), changes) << "nothing to undo writes nothing";
  EXPECT_TRUE(quiet.events.empty());

  (void)applied(kDeleteWord2);
  ASSERT_TRUE(run(R"({"id":2,"op":"undo"})"));
  EXPECT_EQ(cursor(), 0u);
  ASSERT_TRUE(run(R"({"id":3,"op":"redo"})"));
  EXPECT_EQ(cursor(), 1u);
  // The undo and the redo are announced as Api although the step itself came from Text.
  EXPECT_EQ(event_origins(), (std::vector{EditOrigin::Text, EditOrigin::Api, EditOrigin::Api}));
  EXPECT_EQ(
      envelope(dispatcher, R"({"id":4,"op":"getUndoState"})"),
      R"({"id":4,"status":"ok","payload":{"kind":"undoStatus","undo":{"can_undo":true,"can_redo":false}}})");
}

// Another connection holds the write lock: the store refuses, and the model
// is put back exactly as it was before the request.
TEST_F(EditRoadTest, AStoreFailureLeavesTheModelAsBefore) {
  (void)applied(trim_in(1));
  // Leaves an entry on the redo stack, so that the refused edit below has something to lose.
  ASSERT_TRUE(run(R"({"id":1,"op":"undo"})"));
  const EditModel before = model();
  // Drops the events of the setup, so the count at the end covers only the requests below.
  sink.events.clear();

  auto other = SqliteConnection::open(dir / "a.vellumcast", SQLITE_OPEN_READWRITE);
  // BEGIN IMMEDIATE takes the write lock at once while other connections can still read, so the
  // requests fail at their store write.
  ASSERT_TRUE(other && other->execute_batch("BEGIN IMMEDIATE"));
  const std::string locked =
      R"("status":"err","error":{"code":"storage","message":"database is locked"}})";
  EXPECT_EQ(envelope(dispatcher, kDeleteWord2, sink), R"({"id":1,)" + locked);
  // Reaches the store only if the refused edit gave the redo stack back. With an empty stack the
  // answer would be an ok reply with changed false.
  EXPECT_EQ(envelope(dispatcher, R"({"id":2,"op":"redo"})", sink), R"({"id":2,)" + locked);
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  (void)applied(trim_in(1));
  const EditModel joined_once = model();
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  // This nudge joins the step stored just before, so putting the model back means restoring the
  // rewritten undo entry, not just removing one.
  EXPECT_EQ(envelope(dispatcher, trim_in(2), sink), R"({"id":1,)" + locked);
  // Here the model has already stepped back when the cursor write fails, and a redo in memory
  // returns it.
  EXPECT_EQ(envelope(dispatcher, R"({"id":3,"op":"undo"})", sink), R"({"id":3,)" + locked);
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));

  EXPECT_EQ(sink.events.size(), 1u) << "only the step that was stored is announced";
  EXPECT_EQ(model().edit_state, joined_once.edit_state);
  EXPECT_EQ(model().undo, joined_once.undo);
  EXPECT_EQ(model().redo, joined_once.redo);
  EXPECT_EQ(model().telemetry, joined_once.telemetry);
  // The trim that was stored did change the model, so the equalities above do not merely compare
  // untouched states.
  EXPECT_NE(model().edit_state, before.edit_state);
  // The stored trim took the place of the undone one, and the refused requests added no row.
  EXPECT_EQ(rows(), 1u);
}

TEST_F(EditRoadTest, ConnectedContentMustNameAnAssetOfItsKind) {
  // Inserted directly, so the test needs no media file. Asset 7 is a video.
  ASSERT_TRUE(project().connection().execute_batch(
      "INSERT INTO connected_assets (asset_id, kind, rel_path, content_hash, byte_len, width, "
      "height, duration_num, duration_den) VALUES (7, 'video', 'v.mp4', printf('%064d', 0), 1, 2, "
      "2, 1, 1)"));
  const std::string image_of_7 =
      R"({"id":1,"op":"applyCommand","command":{"kind":"AddConnectedClip","connected":{"id":1,"clip":1,"at":{"num":0,"den":1},"duration":{"num":1,"den":1},"lane":1,"frame":{"cx":5000,"cy":5000,"size":3000},"content":{"kind":"image","asset":%}}},"origin":"timeline"})";
  // Puts an id in place of the percent sign in a copy of the request, which leaves the template
  // usable for the next id.
  const auto with_asset = [&](std::string_view asset) {
    std::string text = image_of_7;
    text.replace(text.find('%'), 1, asset);
    return text;
  };
  EXPECT_EQ(envelope(dispatcher, with_asset("7")),
            error_envelope(1, "unknown_asset", "asset 7 is not an Image file"));
  EXPECT_EQ(envelope(dispatcher, with_asset("8")),
            error_envelope(1, "unknown_asset", "unknown connected asset id: 8"));
  // The same asset passes once the content asks for a video, so the refusal above was about the
  // kind.
  EXPECT_TRUE(check_connected_asset_kind(project(), ConnectedVideo{7}));
  // Text names no asset, so there is nothing to look up.
  EXPECT_TRUE(check_connected_asset_kind(project(), ConnectedText{}));
}

}  // namespace
}  // namespace vc
