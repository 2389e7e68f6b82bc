/*
 * Checks which renderers an export starts, in what order they are released, and that drawing into
 * NV12 gives the same picture as drawing into RGBA. The preparation tests pass a counting opener
 * while a RendererLog is in scope and read starts and releases from the log. The drawing test uses
 * the default opener and needs the ffmpeg command to turn its NV12 frame into RGB.
 */
#include "core/export/export_burn_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/media/media_testing.h"
#include "core/playback/overlay_set_testing.h"

namespace vc {
namespace {

using testing::file_bytes;
using testing::grey_nv12;
using testing::make_media;
using testing::RendererLog;
using testing::run_command;
using testing::TempDir;

// The drawing test widens the span to 0 to 2000, so that its moment of 1000 ms lies inside the
// caption and not on its first edge.
BurnInCaptions one_caption(int64_t start_ms = 1000, int64_t end_ms = 2000) {
  return {{TimedCaption{"Hello there, world", {}, start_ms, end_ms}}, CaptionStyle{},
          CaptionPlacement::Bottom};
}

// The lane is a parameter so that the drawing test can put the title on lane 2, beside its image
// on lane 1.
TextOverlayEvent title(ConnectedClipId id, uint32_t lane) {
  return {id, "Title", 0, 5000, lane, {5000, 3000, 1500},
          TextStyle{CaptionPreset::Classic, TextFont::Bold, {255, 255, 255, 255}, std::nullopt}};
}

TEST(ExportOverlays, EmptyWithoutACaptionToBurnAndWithoutItems) {
  EXPECT_TRUE(export_overlays_empty({}));
  // A burn-in that is present but holds no caption is still nothing to draw.
  EXPECT_TRUE(export_overlays_empty({BurnInCaptions{}, {}}));
  EXPECT_FALSE(export_overlays_empty({one_caption(), {}}));
  OverlayItems items;
  items.texts = {title(1, 1)};
  EXPECT_FALSE(export_overlays_empty({std::nullopt, items}));
}

TEST(ExportOverlays, ReadFromJsonWithTheirDefaults) {
  // "placement" and the text items are left out here and must take their defaults; the second JSON
  // below also leaves out the whole burn-in, so its one error is about the video.
  const auto read = read_json_text<ExportOverlays>(
      R"({"burn_in":{"captions":[{"text":"Hi","start_ms":1000,"end_ms":2000}],)"
      R"("style":{"preset":"box"}},)"
      R"("items":{"images":[{"lane":2,"start_ms":0,"end_ms":5,"frame":{"cx":1,"cy":2,"size":3},)"
      R"("path":"a.png","width":4,"height":5}]}})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  ASSERT_TRUE(read->burn_in.has_value());
  EXPECT_EQ(read->burn_in->placement, CaptionPlacement::Bottom);
  EXPECT_EQ(read->burn_in->style.preset, CaptionPreset::Box);
  EXPECT_EQ(read->burn_in->captions[0].text, "Hi");
  EXPECT_EQ(read->items.images,
            (std::vector<ImageOverlayItem>{{2, 0, 5, {1, 2, 3}, "a.png", "", 4, 5}}));
  EXPECT_TRUE(read->items.texts.empty());
  const auto missing = read_json_text<ExportOverlays>(
      R"({"items":{"videos":[{"lane":1,"start_ms":0,"end_ms":5,"frame":{"cx":1,"cy":2,"size":3},)"
      R"("path":"v.mp4","width":4,"height":5}]}})");
  ASSERT_FALSE(missing.has_value());
  // Column 123 is the closing brace of the video object, the point at which the missing field is
  // certain.
  EXPECT_EQ(missing.error().text(), "missing field `duration` at line 1 column 123");
}

TEST(PrepareExportBurnIn, BurnInWithoutCaptionsAndNoItemsStartsNothing) {
  RendererLog log;
  auto burn_in = prepare_export_burn_in(1920, 1080, {BurnInCaptions{}, {}},
                                        &RendererLog::counting_opener);
  ASSERT_TRUE(burn_in.has_value()) << burn_in.error();
  EXPECT_FALSE(burn_in->captions.has_value());
  EXPECT_FALSE(burn_in->overlays.has_value());
  // Dropping a result that holds no renderer must release nothing, which the log confirms below.
  drop_export_burn_in(*burn_in);
  EXPECT_EQ(log.started(), 0);
  EXPECT_TRUE(log.released().empty());
}

TEST(PrepareExportBurnIn, ADegenerateSizeLeavesNoRendererStarted) {
  OverlayItems text_lane;
  text_lane.texts = {title(1, 1)};
  // Captions alone, captions with a text lane, and a lane alone: the caption renderer and the
  // overlay set each have to refuse the zero width before starting anything, and with the same
  // text.
  const ExportOverlays cases[] = {
      {one_caption(), {}},
      {one_caption(), text_lane},
      {std::nullopt, text_lane},
  };
  for (const ExportOverlays& overlays : cases) {
    RendererLog log;
    const auto burn_in = prepare_export_burn_in(0, 1080, overlays, &RendererLog::counting_opener);
    ASSERT_FALSE(burn_in.has_value());
    EXPECT_EQ(burn_in.error(), "degenerate output geometry 0x1080");
    EXPECT_EQ(log.started(), 0);
  }
}

TEST(PrepareExportBurnIn, ASetThatFailsReleasesTheCaptionRenderer) {
  OverlayItems items;
  items.texts = {title(1, 1)};
  RendererLog log(2);  // the caption script is the first, the lane's the second
  const auto burn_in =
      prepare_export_burn_in(1920, 1080, {one_caption(), items}, &RendererLog::counting_opener);
  ASSERT_FALSE(burn_in.has_value());
  EXPECT_EQ(burn_in.error(), "ass_read_memory rejected the script");
  // The rejected second opening is not counted as started, so the one start and the one release
  // both belong to the caption renderer.
  EXPECT_EQ(log.started(), 1);
  EXPECT_EQ(log.released().size(), 1u);
}

TEST(PrepareExportBurnIn, DropReleasesTheSetThenTheCaptionRenderer) {
  OverlayItems items;
  items.texts = {title(1, 1)};
  RendererLog log;
  auto burn_in =
      prepare_export_burn_in(1920, 1080, {one_caption(), items}, &RendererLog::counting_opener);
  ASSERT_TRUE(burn_in.has_value()) << burn_in.error();
  ASSERT_TRUE(burn_in->captions.has_value());
  ASSERT_TRUE(burn_in->overlays.has_value());
  // The addresses are taken before the drop because the optionals are empty afterwards. They are
  // compared with those in the log and not read through again.
  const AssRenderer* lane = &*burn_in->overlays->lanes[0].text;
  const AssRenderer* captions = &*burn_in->captions;
  drop_export_burn_in(*burn_in);
  EXPECT_EQ(log.started(), 2);
  EXPECT_EQ(log.released(), (std::vector<const AssRenderer*>{lane, captions}));
  EXPECT_FALSE(burn_in->captions.has_value());
  EXPECT_FALSE(burn_in->overlays.has_value());
}

// The preview draws into RGBA what the export draws into NV12: after ffmpeg
// converts the NV12 frame (BT.709, limited range, each chroma sample for its
// own 2 x 2 pixels), every pixel agrees within 3 levels.
TEST(DrawExportOverlays, RgbaAndNv12DrawingsAgree) {
  constexpr uint32_t kWidth = 640;
  constexpr uint32_t kHeight = 360;
  const TempDir dir;
  // A flat colour with an even side: placed at even coordinates, its edges fall between the 2 x 2
  // blocks that share a chroma sample.
  const std::string red = make_media(dir, "red.png", "-f lavfi -i color=c=red:s=64x64 -frames:v 1");
  ExportOverlays overlays{one_caption(0, 2000), {}};
  // At (110, 150), 64 × 64: whole chroma samples, so no colour edge is shared.
  overlays.items.images = {{1, 0, 2000, {2020, 6050, 2950}, red, {}, 64, 64}};
  overlays.items.texts = {title(1, 2)};
  auto burn_in = prepare_export_burn_in(kWidth, kHeight, overlays);
  ASSERT_TRUE(burn_in.has_value()) << burn_in.error();

  std::vector<uint8_t> nv12 = grey_nv12(kWidth, kHeight);
  draw_export_overlays(*burn_in, nv12, kWidth, kHeight, 1000);
  // Every byte is 128, so the background is the mid grey that the NV12 frame must convert to;
  // otherwise even pixels nobody drew on would fail the comparison.
  std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4, 128);
  // Overlays before captions, as draw_export_overlays does it; the other order would differ
  // wherever they overlap.
  composite_overlays_rgba(*burn_in->overlays, rgba, kWidth, kHeight, 0, 0, 1000);
  burn_captions_into_rgba(*burn_in->captions, rgba, 1000);
  // Without this the test would also pass if neither path drew anything.
  ASSERT_NE(nv12, grey_nv12(kWidth, kHeight));

  std::ofstream(dir / "drawn.nv12", std::ios::binary)
      .write(reinterpret_cast<const char*>(nv12.data()), static_cast<std::streamsize>(nv12.size()));
  // Nearest-neighbour scaling repeats each chroma sample over its own pixels instead of blending
  // it with its neighbours, which would blur colour edges beyond the tolerance. Standard error
  // joins the output so that a failure shows ffmpeg's message.
  const auto run = run_command(
      "cd '" + dir.path().string() +
      "' && ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt nv12 -s 640x360 -i drawn.nv12"
      " -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc"
      ":flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo drawn.rgb 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string converted = file_bytes(dir / "drawn.rgb");
  // rgb24 has three bytes a pixel, so a full frame is 640 x 360 x 3 = 691200 bytes.
  ASSERT_EQ(converted.size(), size_t{kWidth} * kHeight * 3);
  for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      // The strides differ, four bytes against three, and alpha is not compared. The cast matters
      // where char is signed: a byte of 200 would otherwise read as -56.
      ASSERT_NEAR(rgba[4 * i + c], static_cast<uint8_t>(converted[3 * i + c]), 3)
          << "pixel " << i % kWidth << "," << i / kWidth << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace vc
