/*
 * Tests the preparation of a video export, the encode profile and a render that fails. The
 * preparation cases open an analysed project, write a small talk.wav for the source lookup to
 * find, and inspect the record that comes back. That file holds no real recording, which is enough
 * because preparing does not decode it; the job test relies on the same thing to make the render
 * itself fail.
 */
#include "core/ipc/video_export_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/analysed_project_testing.h"
#include "core/ipc/op.h"

namespace vc {
namespace {

using dispatcher_testing::AnalysedProject;

// An export of source 1 with the options a case sets.
ops::ExportVideo export_of_source(void (*set)(ops::ExportVideo&) = nullptr) {
  // The setter is a plain function pointer, so a lambda passed here cannot capture; cases that
  // depend on loop values set the fields on the returned op instead.
  ops::ExportVideo op;
  op.source_id = 1;
  if (set) set(op);
  return op;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, which would fail the comparison below.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One request and the box it should give; an empty box means that the export keeps the source's
// frame.
struct CropCase {
  std::optional<FramePreset> preset;
  std::optional<double> position;
  std::optional<CropFraming> box;
};

// The assertion leaves this helper but not the calling test, so the remaining cases still run. It
// also guards the dereferences below: past it, either both values are present or neither is.
void expect_box(const std::optional<CropFraming>& got, const std::optional<CropFraming>& want,
                size_t i) {
  ASSERT_EQ(got.has_value(), want.has_value()) << "case " << i;
  if (!want) return;
  EXPECT_EQ(got->width, want->width) << "case " << i;
  EXPECT_EQ(got->height, want->height) << "case " << i;
  EXPECT_EQ(got->position, want->position) << "case " << i;
}

// A finite position is clamped to 0 through 1, so 1.7 gives 1.0 and -0.2 gives 0.0. One that is
// not finite, or is absent, gives the centre, 0.5.
TEST(PrepareVideoExport, FramingPositionIsClampedOrCentred) {
  AnalysedProject open(true);
  open.dir.write("talk.wav", "RIFF");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinity is centred like NaN, not clamped to 1.0. The last row shows that a position without a
  // preset produces no box.
  const CropCase cases[] = {
      {FramePreset::Vertical916, 1.7, CropFraming{1080, 1920, 1.0}},
      {FramePreset::Vertical916, -0.2, CropFraming{1080, 1920, 0.0}},
      {FramePreset::Square11, nan, CropFraming{1080, 1080, 0.5}},
      {FramePreset::Square11, std::numeric_limits<double>::infinity(),
       CropFraming{1080, 1080, 0.5}},
      {FramePreset::Vertical916, std::nullopt, CropFraming{1080, 1920, 0.5}},
      {std::nullopt, 0.3, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ops::ExportVideo op = export_of_source();
    op.frame = cases[i].preset;
    op.frame_position = cases[i].position;
    auto prepared = prepare_video_export(open.dispatcher, op);
    ASSERT_TRUE(prepared) << prepared.error().message;
    expect_box(prepared->frame, cases[i].box, i);
  }
}

// Face samples are taken only where captions are burnt in and placed
// automatically; with nothing to draw there are no overlays at all.
TEST(PrepareVideoExport, OverlaysAndPlacementSamples) {
  AnalysedProject open(true);
  open.dir.write("talk.wav", "RIFF");
  const struct {
    bool burn_in;
    bool auto_placement;
    bool overlays;
    size_t samples;  // 0: none
  } cases[] = {
      {false, false, false, 0},
      {false, true, false, 0},
      {true, false, true, 0},
      {true, true, true, 9},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ops::ExportVideo op = export_of_source();
    op.burn_in_captions = cases[i].burn_in;
    op.auto_caption_placement = cases[i].auto_placement;
    auto prepared = prepare_video_export(open.dispatcher, op);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->overlays.has_value(), cases[i].overlays) << "case " << i;
    if (prepared->overlays) {
      // The rows without burn-in show that this project has nothing else to draw, so overlays
      // found here must come from the captions.
      ASSERT_TRUE(prepared->overlays->burn_in) << "case " << i;
      EXPECT_FALSE(prepared->overlays->burn_in->captions.empty()) << "case " << i;
    }
    EXPECT_EQ(prepared->placement_samples ? prepared->placement_samples->size() : 0,
              cases[i].samples)
        << "case " << i;
  }
}

TEST(PrepareVideoExport, SamplesSitInTheMiddlesOfNinePartsOfTheSpan) {
  AnalysedProject open(true);
  open.dir.write("talk.wav", "RIFF");
  const ops::ExportVideo op = export_of_source([](ops::ExportVideo& o) {
    o.burn_in_captions = true;
    o.auto_caption_placement = true;
  });
  auto prepared = prepare_video_export(open.dispatcher, op);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(prepared->placement_samples);
  const Rational& length = prepared->span_length;
  // The first of nine equal parts is length / 9 long and its middle lies at length / 18, hence the
  // denominator times 18. No clip is chosen, so the span starts at 0 and nothing is added.
  EXPECT_EQ(prepared->placement_samples->front(), (Rational{length.num, length.den * 18}));
}

// Soft and burnt-in captions together come from one build of the range's
// cues; each is what it is when asked for alone: the soft ones timed from the
// range's start, the burnt-in ones on the programme.
TEST(PrepareVideoExport, SoftAndBurntInCaptionsTogetherAreEachAsAlone) {
  AnalysedProject open(true);
  open.dir.write("talk.wav", "RIFF");
  // The range is put straight into the edit model under key 1, the id that the requests below pass
  // as clip_id.
  open.dispatcher.session->edit_model->edit_state.export_ranges[1] = ExportRange{12, 15, "Middle"};
  // All three preparations run on the same open project, so any difference between them comes from
  // the two flags alone.
  const auto prepare = [&](bool soft, bool burn_in) {
    ops::ExportVideo op = export_of_source();
    op.clip_id = 1;
    op.include_captions = soft;
    op.burn_in_captions = burn_in;
    return prepare_video_export(open.dispatcher, op);
  };
  const auto both = prepare(true, true);
  const auto soft = prepare(true, false);
  const auto burnt = prepare(false, true);
  ASSERT_TRUE(both && soft && burnt);
  ASSERT_TRUE(both->soft_captions && both->overlays && both->overlays->burn_in);
  ASSERT_TRUE(burnt->overlays && burnt->overlays->burn_in);
  EXPECT_EQ(both->soft_captions, soft->soft_captions);
  EXPECT_EQ(both->overlays->burn_in->captions, burnt->overlays->burn_in->captions);
  ASSERT_FALSE(both->soft_captions->empty());
  ASSERT_FALSE(both->overlays->burn_in->captions.empty());
  // The same first cue on two clocks: the range starts 1 s into the programme, so the soft cue
  // begins at 0 ms and the burnt-in one at 1000 ms.
  EXPECT_EQ(both->soft_captions->front().start_ms, 0);
  EXPECT_EQ(both->overlays->burn_in->captions.front().start_ms, 1000);
}

TEST(EncodeProfile, OnlyShortFormIsHeldToThePlatformRules) {
  // Both specs have 2 B-frames; the cap, the width and the two flags are what the short form
  // changes.
  const EncodeSpec plain{std::nullopt, std::nullopt, 2, false, false};
  const EncodeSpec conformant{25'000'000, 1920, 2, true, true};
  EXPECT_EQ(encode_profile(std::nullopt), plain);
  EXPECT_EQ(encode_profile(VideoForm::LongForm), plain);
  EXPECT_EQ(encode_profile(VideoForm::ShortForm), conformant);
}

// The source is no media file: the render fails after its temporary file was
// made, and the earlier export at the path stays whole with nothing beside it.
TEST(ExportVideoJob, AFailedRenderKeepsTheEarlierFile) {
  AnalysedProject open(true);
  open.dir.write("talk.wav", "not a recording");
  auto prepared = prepare_video_export(open.dispatcher, export_of_source());
  ASSERT_TRUE(prepared) << prepared.error().message;
  // A directory of its own keeps the project's files out of the count at the end.
  const testing::TempDir out;
  out.write("talk.mp4", "the earlier export");
  auto exported = export_video_job(std::move(*prepared), out / "talk.mp4");
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().code, IpcErrorCode::ExportFailed);
  EXPECT_EQ(file_text(out / "talk.mp4"), "the earlier export");
  // One entry means the earlier file alone; a temporary file left behind by the render would make
  // it two.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace vc
