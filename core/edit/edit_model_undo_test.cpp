#include <gtest/gtest.h>

#include "core/edit/edit_model.h"
#include "core/edit/edit_model_testing.h"
#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// The inverse of a timeline command is recomputed on undo only to be dropped, and
// the timeline then no longer holds what the command named. Undo must still go
// through, or every older entry is stuck behind this one.
TEST(EditModelUndo, AnInverseNamingAClipTheCommandRemovedStillUndoes) {
  EditState stored;
  stored.timeline =
      Shadow{{{clip(1, q(0), q(2)), clip(2, q(3), q(5)), clip(3, q(6), q(8))}, {}}, 4, 1};
  auto opened = new_edit_model(ten_second_transcript(), stored);
  ASSERT_TRUE(opened);
  EditModel model = *std::move(opened);
  ASSERT_TRUE(apply_command(model, cmd(AddChapter{1, 11, "C"}), EditOrigin::Text));
  const EditState before = model.edit_state;

  const TransitionSpec fade{TransitionKind::Crossfade, q(1, 100)};
  ASSERT_TRUE(apply_command(model,
                            compound(SetTailTransition{2, TransitionFacet::Audio, fade},
                                     DeleteClips{{2}, TrimCut::Remove}),
                            EditOrigin::Timeline));

  ASSERT_EQ(undo_command(model), true);
  EXPECT_EQ(model.edit_state.timeline->timeline, before.timeline->timeline);
  ASSERT_EQ(undo_command(model), true);
  EXPECT_TRUE(model.edit_state.chapters.empty());
}

}  // namespace
}  // namespace vc
