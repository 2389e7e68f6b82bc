/*
 * Checks the helpers that walk an edit command: gathering the times it carries, finding the first
 * that misses the time grid, naming its variant, and converting between one command and a list.
 * Commands come wrapped in a family such as StructuralCommand, and a Compound holds further
 * commands, possibly other Compounds, so several cases nest them to prove that the helpers
 * descend.
 */
#include "core/edit/command.h"

#include <gtest/gtest.h>

#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using testing::q;

TEST(CommandTimes, CollectedInOrder) {
  struct Case {
    Command command;
    std::vector<Rational> want;
  };
  // Only 5/2 and 3 are times here; the table below expects both back in this order.
  const ConnectedClip connected{4, 7, q(5, 2), q(3), 1, {}, ConnectedImage{1}};
  // The wanted lists fix order as well as content: SetTransition yields its pair 9/2 and 5 before
  // the 1/100 stored beside the transition kind. Commands without times yield an empty list, and
  // the zoom's 1/11 values are not counted as times.
  const Case cases[] = {
      {StructuralCommand{ToggleStrike{{q(1), q(2)}}}, {q(1), q(2)}},
      {StructuralCommand{TrimBoundary{q(5), q(1, 10), Direction::Later}}, {q(5), q(1, 10)}},
      {StructuralCommand{NudgeCutPoint{q(3), q(1, 2), Direction::Earlier}}, {q(3), q(1, 2)}},
      {StructuralCommand{RollEdit{1, q(4), TrimCut::Remove}}, {q(4)}},
      {StructuralCommand{DeleteWords{{1, 2}}}, {}},
      {TransitionCommand{SetTransition{
           {q(9, 2), q(5)}, TransitionFacet::Audio, {TransitionKind::Crossfade, q(1, 100)}}},
       {q(9, 2), q(5), q(1, 100)}},
      {TransitionCommand{RemoveTailTransition{3, TransitionFacet::Video}}, {}},
      {ConnectedCommand{AddConnectedClip{connected}}, {q(5, 2), q(3)}},
      {ConnectedCommand{SetConnectedClipDuration{4, q(2)}}, {q(2)}},
      {FramingCommand{SetClipZoom{1, ClipZoom{10, {q(1, 11), q(1, 11)}}}}, {}},
      {AnnotationCommand{AddChapter{1, 2, "Intro"}}, {}},
      {Compound{{StructuralCommand{BladeAt{q(1)}}, Compound{{StructuralCommand{HealAt{q(2)}}}}}},
       {q(1), q(2)}},
  };
  for (const Case& c : cases) {
    // Names the variant in a failure message, since all cases share one expectation.
    SCOPED_TRACE(command_variant_name(c.command));
    EXPECT_EQ(collect_command_times(c.command), c.want);
  }
}

TEST(CommandTimes, FirstOffGridTimeAsCarried) {
  const Command compound =
      Compound{{AnnotationCommand{DeleteChapter{1}}, StructuralCommand{BladeAt{q(2, 22)}},
                StructuralCommand{BladeAt{q(1, 13)}}}};
  // Both blade times are off the grid, so this also checks that the earlier one wins and that the
  // chapter deletion ahead of them is passed over.
  const auto off = find_off_grid_command_time(compound);
  ASSERT_TRUE(off);
  EXPECT_TRUE(identical(*off, q(2, 22)));  // not reduced
  EXPECT_EQ(
      find_off_grid_command_time(FramingCommand{SetClipZoom{1, ClipZoom{10, {q(1, 11), q(0)}}}}),
      std::nullopt);
  EXPECT_EQ(find_off_grid_command_time(StructuralCommand{BladeAt{q(1, 48000)}}), std::nullopt);
  // A zero denominator is never on the grid.
  EXPECT_TRUE(find_off_grid_command_time(StructuralCommand{BladeAt{q(1, 0)}}));
}

TEST(CommandNames, VariantNamesAndLists) {
  EXPECT_EQ(command_variant_name(AnnotationCommand{AddExportRange{}}), "AddExportRange");
  // Pins AddClip to index 5, so reordering the family's variants fails here.
  EXPECT_EQ(family_names<AnnotationCommand>().variants[5].wire, "AddClip");
  EXPECT_EQ(command_variant_name(Compound{}), "Compound");

  const Command blade = StructuralCommand{BladeAt{q(1)}};
  EXPECT_EQ(into_command_list(blade), std::vector<Command>{blade});
  EXPECT_EQ(into_command_list(Compound{{blade, blade}}).size(), 2u);
  // A single command comes back bare, while two are wrapped in a Compound.
  EXPECT_EQ(single_or_list_command({blade}), blade);
  const Command both = Compound{{blade, blade}};
  EXPECT_EQ(single_or_list_command({blade, blade}), both);

  // The blade sits two Compounds deep, behind an annotation, so looking only at the outer members
  // would miss it.
  EXPECT_TRUE(contains_structural_command(
      Compound{{AnnotationCommand{DeleteChapter{1}}, Compound{{blade}}}}));
  EXPECT_FALSE(contains_structural_command(Compound{{AnnotationCommand{DeleteChapter{1}}}}));
}

Command blade_at(int64_t at) {
  return StructuralCommand{BladeAt{Rational{at, 1}}};
}

TEST(FlattenCommands, OpensCompoundsAtAnyDepth) {
  const std::vector<Command> nested = {
      blade_at(1), Compound{{blade_at(2), Compound{{blade_at(3), blade_at(4)}}}}, blade_at(5)};
  // Members take their Compound's place in the sequence, which keeps 3 and 4 ahead of the trailing
  // 5.
  EXPECT_EQ(flatten_commands(nested), (std::vector<Command>{blade_at(1), blade_at(2), blade_at(3),
                                                            blade_at(4), blade_at(5)}));
  const std::vector<Command> flat = {blade_at(1), blade_at(2)};
  EXPECT_EQ(flatten_commands(flat), flat);
}

}  // namespace
}  // namespace vc
