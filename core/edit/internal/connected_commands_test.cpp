/*
 * Runs the connected-clip commands against one small fixed timeline, then checks how connected
 * clips follow their hosts through other commands, and last how undo and redo treat the connected
 * list. base() builds the timeline that the first two tables start from, and run() hands a command
 * straight to apply_connected_command. The later tests go through apply or a whole EditModel, so
 * that re-anchoring takes part. Expected spans are in output time, where struck clips take no
 * room, while attachment points are in source time.
 */
#include "core/edit/internal/connected_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/edit_model.h"
#include "core/edit/edit_model_testing.h"
#include "core/edit/internal/timeline_apply_testing.h"
#include "core/edit/internal/timeline_connected.h"

namespace vc {
namespace {

using namespace vc::testing;
using enum EditErrorKind;

const SourceTranscript kSixty = source_of(q(60));

// The content type matters to the cases: two videos may not play at once whatever their lanes,
// while an image may lie over a video.
ConnectedClip video(ConnectedClipId id, ClipId host, Rational at, Rational duration,
                    uint32_t lane) {
  return connected(id, host, at, duration, lane, ConnectedVideo{8});
}

ConnectedClip image(ConnectedClipId id, ClipId host, Rational at, Rational duration,
                    uint32_t lane) {
  return connected(id, host, at, duration, lane, ConnectedImage{9});
}

ConnectedClip with_lane(ConnectedClip c, uint32_t lane) {
  c.lane = lane;
  return c;
}

// Clips 1 [0, 10), 2 [10, 20) struck and 3 [20, 30), which plays from output 10 s.
// Text 4 on clip 1 spans [2, 5) on lane 1, video 5 on clip 3 spans [10, 15) on
// lane 1 and image 6 on clip 3 spans [12, 14) on lane 2.
const ConnectedClip kText4 = connected(4, 1, q(2), q(3), 1);
const ConnectedClip kVideo5 = video(5, 3, q(20), q(5), 1);
const ConnectedClip kImage6 = image(6, 3, q(22), q(2), 2);

Shadow base() {
  Shadow shadow =
      shadow_of({clip(1, q(0), q(10)), clip(2, q(10), q(20), struck), clip(3, q(20), q(30))});
  shadow.timeline.connected = {kText4, kVideo5, kImage6};
  // One above the highest id in the list, which is 6.
  shadow.next_connected_id = 7;
  return shadow;
}

std::expected<void, EditError> run(Shadow& shadow, const ConnectedCommand& command) {
  ClipIdSource ids = ClipIdSource::recording();
  std::vector<TimelineRestoreStep> steps;
  std::optional<std::vector<ConnectedClip>> saved;
  const WordTimeIndex word_times(kSixty.words);
  // apply_connected_command reads only the shadow of this change; the other members are there to
  // complete it.
  TimelineChange change{kSixty, word_times, &shadow, kBirth, ids, steps, saved};
  return apply_connected_command(change, command);
}

struct RefusalCase {
  std::string name;
  ConnectedCommand command;
  EditError expected;
};

TEST(ConnectedCommands, RefusalsComeInTheirOrderAndLeaveTheListAsItWas) {
  const ConnectedFrame no_size{0, 0, 0};
  // Placed at [6, 7) on clip 1, clear of text 4, so that the frame is the only thing wrong with
  // it.
  ConnectedClip unframed = connected(7, 1, q(6), q(1));
  unframed.frame = no_size;
  // Some cases break two rules at once to fix which is reported: used id 4 wins over unknown host
  // 99, but in a move host 99 wins over unknown id 42. Added clip 50 spans [3, 4) inside text 4 on
  // the same lane. Video 7 at source 24 spans output [14, 19) and meets video 5's [10, 15) for one
  // second, though lane 3 is free. Image 6 on [12, 14) lies within video 5, so moving it to lane 1
  // and making it a video are both refused, with different errors.
  const std::vector<RefusalCase> cases = {
      {"a used id before the host", AddConnectedClip{connected(4, 99, q(0), q(1))},
       edit_error(DuplicateConnectedClip, 4)},
      {"an unknown host", AddConnectedClip{connected(7, 99, q(0), q(1))},
       edit_error(UnknownClip, 99)},
      {"a struck host", AddConnectedClip{connected(7, 2, q(12), q(1))},
       edit_error(HostClipStruck, 2)},
      {"an added clip keeps its lane", AddConnectedClip{connected(50, 1, q(3), q(1))},
       edit_error(LaneOccupied, 50)},
      {"at outside the host", AddConnectedClip{connected(7, 1, q(10), q(1))},
       edit_error(TimelineError{TimelineErrorKind::ConnectedOutsideClip, 7})},
      {"on the storyline", AddConnectedClip{connected(7, 1, q(6), q(1), 0)},
       edit_error(TimelineError{TimelineErrorKind::ConnectedOnStoryline, 7})},
      {"a frame of size 0", AddConnectedClip{unframed},
       edit_error(TimelineError{TimelineErrorKind::ConnectedBadFrame, 7})},
      {"two videos at once on other lanes", AddConnectedClip{video(7, 3, q(24), q(5), 3)},
       edit_error(VideoCardOverlap, 7)},
      {"no id above the largest",
       AddConnectedClip{connected(std::numeric_limits<int64_t>::max(), 1, q(6), q(1))},
       edit_error(RationalError{RationalErrorKind::Overflow})},
      {"move: the host before the id", MoveConnectedClip{42, 99, q(0)},
       edit_error(UnknownClip, 99)},
      {"move: a struck host", MoveConnectedClip{4, 2, q(12)}, edit_error(HostClipStruck, 2)},
      {"move: an unknown id", MoveConnectedClip{42, 1, q(0)}, edit_error(UnknownConnectedClip, 42)},
      {"move: at the host's out point", MoveConnectedClip{4, 1, q(10)},
       edit_error(TimelineError{TimelineErrorKind::ConnectedOutsideClip, 4})},
      {"duration: zero", SetConnectedClipDuration{4, q(0)},
       edit_error(TimelineError{TimelineErrorKind::ConnectedEmpty, 4})},
      {"duration: off the grid", SetConnectedClipDuration{4, q(1, 11)},
       edit_error(TimelineError{TimelineErrorKind::ConnectedOffTickGrid, 4})},
      {"duration: an unknown id", SetConnectedClipDuration{42, q(1)},
       edit_error(UnknownConnectedClip, 42)},
      {"lane: taken", SetConnectedClipLane{6, 1}, edit_error(LaneOccupied, 6)},
      {"lane: 0", SetConnectedClipLane{4, 0},
       edit_error(TimelineError{TimelineErrorKind::ConnectedOnStoryline, 4})},
      {"lane: an unknown id", SetConnectedClipLane{42, 2}, edit_error(UnknownConnectedClip, 42)},
      {"frame: outside the safe box", SetConnectedClipFrame{4, {10001, 0, 1}},
       edit_error(TimelineError{TimelineErrorKind::ConnectedBadFrame, 4})},
      {"frame: an unknown id", SetConnectedClipFrame{42, {}}, edit_error(UnknownConnectedClip, 42)},
      {"content: an image becomes a second video", SetConnectedClipContent{6, ConnectedVideo{1}},
       edit_error(VideoCardOverlap, 6)},
      {"content: an unknown id", SetConnectedClipContent{42, ConnectedImage{1}},
       edit_error(UnknownConnectedClip, 42)},
      {"delete: an unknown id", DeleteConnectedClip{42}, edit_error(UnknownConnectedClip, 42)},
  };
  for (const RefusalCase& c : cases) {
    Shadow shadow = base();
    auto applied = run(shadow, c.command);
    ASSERT_FALSE(applied.has_value()) << c.name;
    EXPECT_EQ(applied.error(), c.expected)
        << c.name << ": got " << edit_error_text(applied.error());
    // Compares the whole shadow, so a changed counter or timeline clip would show as well.
    EXPECT_EQ(shadow, base()) << c.name;
  }
}

struct ChangeCase {
  std::string name;
  ConnectedCommand command;
  std::vector<ConnectedClip> expected;
  // The default is the counter of base(), which must stay as it is for commands that add nothing.
  int64_t next_connected_id = 7;
};

TEST(ConnectedCommands, EachVariantMakesItsChange) {
  // Source 21 on clip 3 is output 11, so text 4 spans [11, 14). Video 5 holds lane 1 over [10, 15)
  // and image 6 lane 2 over [12, 14), which leaves lane 3.
  ConnectedClip moved = kText4;
  moved.clip = 3;
  moved.at = q(21);
  moved.lane = 3;
  // Nine seconds from 2 give [2, 11), which runs past the host's end at 10 and into video 5 on
  // lane 1. Image 6 starts only at 12, so lane 2 is free.
  ConnectedClip lengthened = kText4;
  lengthened.duration = q(9);
  lengthened.lane = 2;
  ConnectedClip reframed = kImage6;
  reframed.frame = {1, 2, 3};
  ConnectedClip retitled = kVideo5;
  retitled.content = ConnectedText{"now text", {}};
  // The first case adds [15, 17) on lane 1 right where video 5 ends: ends are exclusive, so
  // touching is no conflict. Video 7 over text 4 passes because only one of the two is a video.
  const std::vector<ChangeCase> cases = {
      {"add where the lane is free up to the touching end",
       AddConnectedClip{connected(7, 3, q(25), q(2))},
       {kText4, kVideo5, kImage6, connected(7, 3, q(25), q(2))},
       8},
      {"add below the counter",
       AddConnectedClip{connected(3, 1, q(6), q(1))},
       {kText4, kVideo5, kImage6, connected(3, 1, q(6), q(1))},
       7},
      {"add above the counter",
       AddConnectedClip{connected(20, 1, q(6), q(1))},
       {kText4, kVideo5, kImage6, connected(20, 1, q(6), q(1))},
       21},
      {"add a video over text on another lane",
       AddConnectedClip{video(7, 1, q(3), q(1), 2)},
       {kText4, kVideo5, kImage6, video(7, 1, q(3), q(1), 2)},
       8},
      {"move onto two taken lanes rises above both",
       MoveConnectedClip{4, 3, q(21)},
       {moved, kVideo5, kImage6}},
      {"lengthen onto a taken lane rises to the next free one",
       SetConnectedClipDuration{4, q(9)},
       {lengthened, kVideo5, kImage6}},
      {"lane: a free one", SetConnectedClipLane{4, 2}, {with_lane(kText4, 2), kVideo5, kImage6}},
      {"frame: never refused for overlap",
       SetConnectedClipFrame{6, {1, 2, 3}},
       {kText4, kVideo5, reframed}},
      {"content: a video becomes text",
       SetConnectedClipContent{5, retitled.content},
       {kText4, retitled, kImage6}},
      {"delete", DeleteConnectedClip{5}, {kText4, kImage6}},
  };
  for (const ChangeCase& c : cases) {
    Shadow shadow = base();
    auto applied = run(shadow, c.command);
    ASSERT_TRUE(applied.has_value()) << c.name << ": " << edit_error_text(applied.error());
    EXPECT_EQ(shadow.timeline.connected, c.expected) << c.name;
    EXPECT_EQ(shadow.next_connected_id, c.next_connected_id) << c.name;
    EXPECT_EQ(shadow.timeline.clips, base().timeline.clips) << c.name;
  }
}

// ---- After other commands ------------------------------------------------------

struct ReanchorCase {
  std::string name;
  std::vector<ClipRecord> clips;
  std::vector<ConnectedClip> connected;
  Command command;
  std::vector<ClipId> hosts;                   // of the connected clips left, in order
  std::vector<ConnectedPlacement> placements;  // after the command
};

ConnectedPlacement placed(ConnectedClipId id, uint32_t lane, Rational start, Rational end) {
  return {id, lane, true, TimeRange{start, end}};
}
// A clip without a span takes no output time but still reports its lane.
ConnectedPlacement hidden(ConnectedClipId id, uint32_t lane, bool host_placed = false) {
  return {id, lane, host_placed, std::nullopt};
}

TEST(ReanchorConnectedClips, ClipsFollowTheMaterialUnderThem) {
  // In output time these play as [0, 4) and [4, 9), as the source gap from 4 to 5 is not played.
  const std::vector<ClipRecord> two = {clip(1, q(0), q(4)), clip(2, q(5), q(10))};
  // The blade gives the part before 5 the new id 100 and leaves 1 to the rest, so only the
  // connected clip at 2 changes its host. With clip 1 moved behind clip 2, which lasts 5 s, source
  // 1 plays at 6. Striking [2, 4) makes pieces 100, 101 and 1; source 5 lies 1 s into the last
  // piece, which starts at output 2, hence [3, 4). In the last case connected clip 4 returns at
  // [5, 7) inside clip 5's [0, 8) and is the one raised, since clip 5 was visible before.
  const std::vector<ReanchorCase> cases = {
      {"blade: the new piece takes the clips before the cut",
       {clip(1, q(0), q(10))},
       {connected(4, 1, q(2), q(1)), connected(5, 1, q(7), q(1), 2)},
       structural(BladeAt{q(5)}),
       {100, 1},
       {placed(4, 1, q(2), q(3)), placed(5, 2, q(7), q(8))}},
      {"removed host: its clips go, the others stay",
       two,
       {connected(4, 1, q(2), q(1)), connected(5, 2, q(6), q(1))},
       structural(DeleteClips{{1}, TrimCut::Remove}),
       {2},
       {placed(5, 1, q(1), q(2))}},
      {"struck host: the clip stays attached, without a span",
       two,
       {connected(4, 1, q(2), q(1), 3), connected(5, 2, q(6), q(1))},
       structural(DeleteClips{{1}, TrimCut::Disable}),
       {1, 2},
       {hidden(4, 3), placed(5, 1, q(1), q(2))}},
      {"moved host: the clip moves with it in output time",
       two,
       {connected(4, 1, q(1), q(2))},
       structural(MoveClips{1, 1, std::nullopt}),
       {1},
       {placed(4, 1, q(6), q(8))}},
      {"struck part of the host: a struck piece is a host too",
       {clip(1, q(0), q(10))},
       {connected(4, 1, q(1), q(1)), connected(5, 1, q(3), q(1)), connected(6, 1, q(5), q(1))},
       structural(ToggleStrike{range(q(2), q(4))}),
       {100, 101, 1},
       {placed(4, 1, q(1), q(2)), hidden(5, 1), placed(6, 1, q(3), q(4))}},
      {"unstruck host: shown again, raised off the lane of a clip that had a span",
       {clip(1, q(0), q(4)), clip(2, q(5), q(10), struck)},
       {connected(4, 2, q(6), q(2)), connected(5, 1, q(0), q(8))},
       structural(ToggleStrike{range(q(5), q(10))}),
       {2, 1},
       {placed(4, 2, q(5), q(7)), placed(5, 1, q(0), q(8))}},
  };
  for (const ReanchorCase& c : cases) {
    Shadow shadow = shadow_of(c.clips);
    shadow.timeline.connected = c.connected;
    // Runs the whole command, so re-anchoring is reached through it rather than called alone.
    auto applied = apply(kSixty, shadow, c.command);
    ASSERT_TRUE(applied.has_value()) << c.name << ": " << edit_error_text(applied.error());
    const Timeline& after = applied->shadow.timeline;
    std::vector<ClipId> hosts;
    for (const ConnectedClip& connected : after.connected) hosts.push_back(connected.clip);
    EXPECT_EQ(hosts, c.hosts) << c.name;
    EXPECT_EQ(place_connected_clips(after), c.placements) << c.name;
    EXPECT_TRUE(validate_timeline(after).has_value()) << c.name;
    // The list of before is kept only when the command changed it.
    if (after.connected == c.connected) {
      // Striking or moving a host leaves the connected list equal, so there is nothing to save.
      EXPECT_FALSE(applied->saved.has_value()) << c.name;
    } else {
      EXPECT_EQ(applied->saved, c.connected) << c.name;
    }
  }
}

// ---- Undo through the edit model -----------------------------------------------

struct UndoCase {
  std::string name;
  std::vector<ClipRecord> clips;
  std::vector<ConnectedClip> connected;
  Command command;
};

// Words 11 to 14 over [0, 4) and 15 over [7, 8) of a 10 s source.
TEST(ConnectedUndo, UndoRestoresTheListWithItsLanesAndRedoRepeatsTheCommand) {
  // The move to source 1 gives [1, 2) inside clip 4's [0, 3), so lane 2 has to be undone along
  // with the attachment point. Deleting word 15 takes away [7, 8), the place where clip 4 is
  // attached, and clip 4 goes with it. After the blade at 5 clip 4 belongs to the new piece, and
  // undo must give it back to clip 1.
  const std::vector<UndoCase> cases = {
      {"a move raised onto lane 2",
       {clip(1, q(0), q(10))},
       {connected(4, 1, q(0), q(3)), connected(5, 1, q(5), q(1))},
       cmd(MoveConnectedClip{5, 1, q(1)})},
      {"a host unstruck and its clip raised",
       {clip(1, q(0), q(4)), clip(2, q(5), q(10), struck)},
       {connected(4, 2, q(6), q(2)), connected(5, 1, q(0), q(8))},
       cmd(ToggleStrike{range(q(5), q(10))})},
      {"the material under a clip removed",
       {clip(1, q(0), q(10))},
       {connected(4, 1, q(7), q(1), 2), connected(5, 1, q(1), q(1), 3)},
       cmd(DeleteWords{{15}})},
      {"a blade re-hosting a clip",
       {clip(1, q(0), q(10))},
       {connected(4, 1, q(2), q(1), 2)},
       cmd(BladeAt{q(5)})},
      {"a deleted clip brought back",
       {clip(1, q(0), q(10))},
       {connected(4, 1, q(2), q(1), 2)},
       cmd(DeleteConnectedClip{4})},
  };
  for (const UndoCase& c : cases) {
    EditState stored;
    // The last number is the next connected id, kept above the ids 4 and 5 in use.
    stored.timeline = Shadow{Timeline{c.clips, c.connected}, 100, 10};
    auto opened = new_edit_model(ten_second_transcript(), stored);
    ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error().text;
    EditModel model = *std::move(opened);

    ASSERT_TRUE(apply_command(model, c.command, EditOrigin::Timeline).has_value()) << c.name;
    // A copy, because undo changes the model and the result of redo is compared with this state.
    const Timeline changed = model.edit_state.timeline->timeline;
    // If the command left the list alone, the undo check below would prove nothing about it.
    EXPECT_NE(changed.connected, c.connected) << c.name;

    ASSERT_EQ(undo_command(model), true) << c.name;
    EXPECT_EQ(model.edit_state.timeline->timeline, (Timeline{c.clips, c.connected})) << c.name;

    ASSERT_EQ(redo_command(model), true) << c.name;
    EXPECT_EQ(model.edit_state.timeline->timeline, changed) << c.name;
  }
}

TEST(ConnectedUndo, StrikingTheHostAfterAnAddKeepsTheClipInactive) {
  EditState stored;
  // The connected counter starts at 1, the id that the add below uses, and so ends at 2.
  stored.timeline = Shadow{Timeline{{clip(1, q(0), q(4)), clip(2, q(5), q(10))}, {}}, 3, 1};
  auto opened = new_edit_model(ten_second_transcript(), stored);
  ASSERT_TRUE(opened.has_value());
  EditModel model = *std::move(opened);
  ASSERT_TRUE(apply_command(model, cmd(AddConnectedClip{connected(1, 2, q(6), q(1))}),
                            EditOrigin::Timeline));
  ASSERT_TRUE(apply_command(model, cmd(DeleteClips{{2}, TrimCut::Disable}), EditOrigin::Timeline));
  const Timeline& timeline = model.edit_state.timeline->timeline;
  // Striking the host changes no field of the connected clip; only its placement loses the span.
  EXPECT_EQ(timeline.connected, (std::vector<ConnectedClip>{connected(1, 2, q(6), q(1))}));
  EXPECT_EQ(place_connected_clips(timeline), (std::vector<ConnectedPlacement>{hidden(1, 1)}));
  EXPECT_EQ(model.edit_state.timeline->next_connected_id, 2);

  // The first undo takes back the strike, the second the add.
  ASSERT_EQ(undo_command(model), true);
  ASSERT_EQ(undo_command(model), true);
  EXPECT_TRUE(model.edit_state.timeline->timeline.connected.empty());
}

}  // namespace
}  // namespace vc
