/*
 * Pins the JSON text that to_json_text gives for the view structs, mostly by comparing whole
 * strings, so key names, key order, enum spellings and the treatment of empty optionals are all
 * fixed here. The structs are filled by position, so reordering their fields changes what a test
 * means even where it still compiles. The tests share only the tick constant and plain_clip and do
 * not depend on each other.
 */
#include "core/edit/view_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vc {
namespace {

// The halves used below come out whole at this rate: 1/2 s is 127008000000 ticks and 3/2 s is
// 381024000000, which the expected strings spell out.
constexpr int64_t kTicksPerSecond = 254'016'000'000;

ClipView plain_clip() {
  // The multiplication has to come before the division, as 3 / 2 on its own is integer 1 and would
  // drop the half second.
  return ClipView{4,     {1, 1}, {3, 2},       kTicksPerSecond, kTicksPerSecond * 3 / 2,
                  false, true,   std::nullopt, std::nullopt};
}

TEST(ViewJson, ClipViews) {
  // Empty optionals are written as null here rather than left out, so a reader of the JSON finds
  // both keys on every clip.
  EXPECT_EQ(to_json_text(plain_clip()),
            R"({"id":4,"sourceIn":{"num":1,"den":1},"sourceOut":{"num":3,"den":2},)"
            R"("sourceInTicks":254016000000,"sourceOutTicks":381024000000,"struck":false,)"
            R"("throughEdit":true,"tailTransition":null,"zoom":null})");

  ClipView faded = plain_clip();
  // The empty first member comes out as "video":null behind the audio, so the order of the keys is
  // not the order of the members.
  faded.tail_transition = TailTransitionView{
      std::nullopt, TransitionSpecView{TransitionKind::Crossfade, {1, 2}, kTicksPerSecond / 2}};
  faded.zoom = ClipZoom{120, {{1, 2}, {1, 2}}};
  const std::string text = to_json_text(faded);
  // The search stops after the zoom's percent, so the text that follows it is not checked here.
  EXPECT_NE(text.find(R"("tailTransition":{"audio":{"kind":"crossfade",)"
                      R"("duration":{"num":1,"den":2},"durationTicks":127008000000},)"
                      R"("video":null},"zoom":{"percent":120,)"),
            std::string::npos)
      << text;
}

TEST(ViewJson, UnplacedConnectedClipKeepsItsTimesFrameAndContent) {
  // The tick counts are written as given and not worked out from the fractions: 1/3 s would be
  // 84672000000 ticks, yet the view says 0 and so does the text.
  const ConnectedClipView view{9,
                               4,
                               {1, 3},
                               0,
                               {2, 1},
                               2 * kTicksPerSecond,
                               1,
                               {960, 540, 400},
                               ConnectedImage{5},
                               false,
                               std::nullopt,
                               std::nullopt};
  EXPECT_EQ(
      to_json_text(view),
      R"({"id":9,"clip":4,"at":{"num":1,"den":3},"atTicks":0,"duration":{"num":2,"den":1},)"
      R"("durationTicks":508032000000,"lane":1,"frame":{"cx":960,"cy":540,"size":400},)"
      R"("content":{"kind":"image","asset":5},"active":false,"startTicks":null,"endTicks":null})");
}

TEST(ViewJson, TimelineSnapshotAndTransitions) {
  // A command is written as one flat object, its "kind" beside its own fields, and an empty clip
  // list as [] rather than null.
  const TimelineSnapshot snapshot{StructuralCommand(BladeAt{{1, 1}}), {5, 6}, {}};
  EXPECT_EQ(to_json_text(snapshot),
            R"({"recorded":{"kind":"BladeAt","at":{"num":1,"den":1}},"clipIds":[5,6],"clips":[]})");
  EXPECT_EQ(
      to_json_text(std::vector<TransitionView>{{4000, 6000, 500}, {8000, 9000, std::nullopt}}),
      R"([{"anchorStartMs":4000,"anchorEndMs":6000,"audioMs":500},)"
      R"({"anchorStartMs":8000,"anchorEndMs":9000,"audioMs":null}])");
}

TEST(ViewJson, WordViewsLeaveOutAnAbsentCutKind) {
  // The two views differ in both optionals, because an absent speaker and an absent cut kind are
  // written differently: "speakerId":null stays in the text, while "cutKind" disappears with its
  // key.
  const WordView kept{1, 0, "Hello", WordStatus::Kept, std::nullopt, false, std::nullopt};
  const WordView cut{2, 1, "um", WordStatus::PartiallyCut, 3, true, CutKind::Struck};
  EXPECT_EQ(to_json_text(kept),
            R"({"id":1,"seq":0,"text":"Hello","status":"kept","speakerId":null,"filler":false})");
  EXPECT_EQ(to_json_text(cut),
            R"({"id":2,"seq":1,"text":"um","status":"partiallyCut","speakerId":3,"filler":true,)"
            R"("cutKind":"struck"})");
}

TEST(ViewJson, AnnotationViewsSpreadTheirTimes) {
  // Annotation times become separate num and den keys in snake case, so {5, 2} gives
  // "output_end_num":5 and "output_end_den":2 instead of a nested object.
  const LabelView label{3, 1, 4, "Intro", std::nullopt, {0, 1}, {5, 2}, false};
  EXPECT_EQ(to_json_text(label),
            R"({"id":3,"start_word_id":1,"end_word_id":4,"title":"Intro","note":null,)"
            R"("output_start_num":0,"output_start_den":1,"output_end_num":5,"output_end_den":2,)"
            R"("orphaned":false})");
  const ExportRangeView range{3, 1, 4, "Intro", {0, 1}, {5, 2}, true};
  EXPECT_EQ(to_json_text(range),
            R"({"id":3,"start_word_id":1,"end_word_id":4,"title":"Intro",)"
            R"("output_start_num":0,"output_start_den":1,"output_end_num":5,"output_end_den":2,)"
            R"("orphaned":true})");
  // With no view at all the whole text is null, not an empty object.
  EXPECT_EQ(to_json_text(std::optional<ExportRangeView>()), "null");
  const ChapterView chapter{7, 2, "Part one", {3, 4}, false};
  EXPECT_EQ(to_json_text(chapter),
            R"({"id":7,"word_id":2,"title":"Part one","output_num":3,"output_den":4,)"
            R"("orphaned":false})");
}

TEST(ViewJson, TranscriptRecordsAndCounters) {
  // A cut word still has an output range, of no length, and it is written in full.
  const WordTiming timing{1, 0, WordStatus::Cut, {{0, 1}, {1, 2}}, {{0, 1}, {0, 1}}};
  EXPECT_EQ(
      to_json_text(timing),
      R"({"id":1,"seq":0,"status":"cut","source":{"start":{"num":0,"den":1},)"
      R"("end":{"num":1,"den":2}},"output":{"start":{"num":0,"den":1},"end":{"num":0,"den":1}}})");
  EXPECT_EQ(to_json_text(TranscriptMarker{{9, 2}, NonSpeechKind::Music, std::nullopt}),
            R"({"at":{"num":9,"den":2},"region":"music","after_word":null})");
  EXPECT_EQ(to_json_text(Speaker{2, "Ana"}), R"({"id":2,"label":"Ana"})");
  EXPECT_EQ(to_json_text(KeptSummary{{3, 1}, {{{0, 1}, {3, 1}}}}),
            R"({"total":{"num":3,"den":1},"segments":[{"start":{"num":0,"den":1},)"
            R"("end":{"num":3,"den":1}}]})");
  // The counters all differ, so two swapped keys would fail the comparison.
  EXPECT_EQ(to_json_text(Telemetry{true, 1, 2, 3, 4}),
            R"({"enabled":true,"textCuts":1,"timelineCuts":2,"apiCuts":3,"corrections":4})");
}

}  // namespace
}  // namespace vc
