#include "core/playback/overlay_set.h"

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

ImageOverlayItem image_item(uint32_t lane, int64_t start_ms, int64_t end_ms, ConnectedFrame frame,
                            std::string path, uint32_t width, uint32_t height) {
  // The empty key makes the path name the picture in the cache.
  return {lane, start_ms, end_ms, frame, std::move(path), {}, width, height};
}

TextOverlayEvent text_item(ConnectedClipId id, uint32_t lane, std::string text) {
  return {id, std::move(text), 0, 10000, lane, {5000, 5000, 1000},
          TextStyle{CaptionPreset::Classic, TextFont::Bold, {255, 255, 255, 255}, std::nullopt}};
}

// The portrait rows share a reference of 872 and a centre of (500, 850). Half size gives k = 436.
// The 100 × 300 picture is then 145.33, so 145 wide, with its left edge at 500 - 72 = 428. The 800
// × 100 picture is 54.5, so 55 high, with its top at 850 - 27 = 823. In the last row the centre is
// (1664, 804), and 65 comes off each coordinate.
TEST(OverlayBox, ScalesFromTheSafeAreaAndKeepsTheAspect) {
  struct Case {
    const char* name;
    uint32_t width, height;
    ConnectedFrame frame;
    uint32_t picture_width, picture_height;
    OverlayBox box;
  };
  const Case cases[] = {
      {"square, the whole safe area", 1080, 1920, {5000, 5000, 10000}, 500, 500, {64, 414, 872, 872}},
      {"unknown size counts as square", 1080, 1920, {5000, 5000, 10000}, 0, 0, {64, 414, 872, 872}},
      {"tall: height k", 1080, 1920, {5000, 5000, 5000}, 100, 300, {428, 632, 145, 436}},
      {"wide: width k, height rounded half up", 1080, 1920, {5000, 5000, 5000}, 800, 100,
       {282, 823, 436, 55}},
      {"size 0 is one pixel", 1920, 1080, {0, 0, 0}, 64, 64, {114, 152, 1, 1}},
      {"a corner of the area leaves the box half outside", 1920, 1080, {10000, 10000, 2000}, 10,
       10, {1599, 739, 130, 130}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlay_box(safe_area(c.width, c.height), c.frame, c.picture_width, c.picture_height),
              c.box)
        << c.name;
  }
}

TEST(PrepareOverlayRenderers, NoItemsGiveNothingToDraw) {
  const auto set = prepare_overlay_renderers(1920, 1080, {}, true);
  // Two layers are checked: the call succeeded, and the optional inside it is empty.
  ASSERT_TRUE(set.has_value());
  EXPECT_FALSE(set->has_value());
}

// Items arrive out of lane order, and lane 2 holds nothing but text. The paths lead nowhere
// because preparation uses the recorded sizes and does not need the pictures.
TEST(PrepareOverlayRenderers, GroupsByLaneInAscendingOrder) {
  OverlayItems items;
  items.images = {image_item(3, 0, 1000, {}, "/nowhere/a.png", 4, 4),
                  image_item(1, 0, 1000, {}, "/nowhere/b.png", 4, 4),
                  image_item(3, 0, 1000, {}, "/nowhere/c.png", 4, 4)};
  items.texts = {text_item(7, 2, "two"), text_item(8, 3, "three")};
  items.videos = {{1, 0, 1000, {}, "/nowhere/v.mp4", {2, 1}, 64, 36}};
  RendererLog log;
  const auto set = prepare_overlay_renderers(1920, 1080, items, true, &RendererLog::counting_opener);
  ASSERT_TRUE(set.has_value()) << set.error();
  ASSERT_TRUE(set->has_value());
  const OverlayRenderSet& drawn = **set;
  ASSERT_EQ(drawn.lanes.size(), 3u);
  EXPECT_EQ(drawn.lanes[0].lane, 1u);
  EXPECT_EQ(drawn.lanes[0].images.size(), 1u);
  EXPECT_EQ(drawn.lanes[0].videos.size(), 1u);
  EXPECT_FALSE(drawn.lanes[0].text.has_value());
  EXPECT_EQ(drawn.lanes[1].lane, 2u);
  EXPECT_TRUE(drawn.lanes[1].text.has_value());
  EXPECT_EQ(drawn.lanes[2].lane, 3u);
  // Within a lane the images keep the order of the item list, which is also their stacking order.
  EXPECT_EQ(drawn.lanes[2].images[0].path, "/nowhere/a.png");
  EXPECT_EQ(drawn.lanes[2].images[1].path, "/nowhere/c.png");
  EXPECT_TRUE(drawn.lanes[2].text.has_value());
  // One renderer for each lane with text, here lanes 2 and 3.
  EXPECT_EQ(log.started(), 2);
  // The card of a video item decodes at its box size, each side even.
  const OverlayBox box = overlay_box(drawn.area, {}, 64, 36);
  EXPECT_EQ(drawn.lanes[0].videos[0].card.options.size,
            (VideoSize{even_side(box.width), even_side(box.height)}));
}

TEST(PrepareOverlayRenderers, TextOnADegenerateCanvasOrAFailedStartFailsTheSet) {
  OverlayItems items;
  items.texts = {text_item(1, 1, "one"), text_item(2, 2, "two")};
  {
    RendererLog log;
    const auto set = prepare_overlay_renderers(0, 1080, items, true, &RendererLog::counting_opener);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), "degenerate output geometry 0x1080");
    // The geometry check comes before the opener, so no renderer was started.
    EXPECT_EQ(log.started(), 0);
  }
  {
    // The second lane's script is refused: the first lane's renderer goes too.
    RendererLog log(2);
    const auto set =
        prepare_overlay_renderers(1920, 1080, items, true, &RendererLog::counting_opener);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), "ass_read_memory rejected the script");
    EXPECT_EQ(log.started(), 1);
    // The one renderer that did start is released when the failed call drops its lanes.
    EXPECT_EQ(log.released().size(), 1u);
  }
  // Without text a zero side draws nothing and fails nothing.
  items.texts.clear();
  items.images = {image_item(1, 0, 1000, {}, "/nowhere/a.png", 4, 4)};
  EXPECT_TRUE(prepare_overlay_renderers(0, 1080, items, true).has_value());
}

// The files are made once for the whole suite, since each one costs an ffmpeg run. The tests only
// read them.
class OverlaySetMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    red_ = new std::string(make_media(*dir_, "red.png", "-f lavfi -i color=c=red:s=64x64 -frames:v 1"));
    // Frame N of the clip has the flat luma 16 + 3N, losslessly coded.
    numbered_ = new std::string(make_media(
        *dir_, "numbered.mp4",
        "-f lavfi -i \"color=c=black:s=64x64:r=30:d=2,format=yuv420p,geq=lum='16+3*N':cb=128:cr=128\""
        " -c:v libx264 -qp 0 -g 30"));
  }
  static void TearDownTestSuite() {
    // The directory goes last because both files lie in it.
    delete numbered_;
    delete red_;
    delete dir_;
  }

  static std::optional<OverlayRenderSet> set_of(uint32_t width, uint32_t height,
                                                const OverlayItems& items) {
    auto set = prepare_overlay_renderers(width, height, items, true);
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the empty result makes the caller's ASSERT_TRUE end the test.
    EXPECT_TRUE(set.has_value()) << set.error();
    return set ? std::move(*set) : std::nullopt;
  }

  static TempDir* dir_;
  static std::string* red_;
  static std::string* numbered_;
};

TempDir* OverlaySetMedia::dir_ = nullptr;
std::string* OverlaySetMedia::red_ = nullptr;
std::string* OverlaySetMedia::numbered_ = nullptr;

TEST_F(OverlaySetMedia, AnItemShowsFromItsStartUntilItsEnd) {
  OverlayItems items;
  items.images = {image_item(1, 2000, 5000, {5000, 5000, 2000}, *red_, 64, 64)};
  auto set = set_of(320, 240, items);
  ASSERT_TRUE(set);
  const std::vector<uint8_t> grey = grey_nv12(320, 240);
  // Each edge of the span [2000, 5000) is tried from both sides, one millisecond apart.
  for (const auto& [time_ms, drawn] : {std::pair{1999, false}, {2000, true}, {4999, true},
                                       {5000, false}}) {
    EXPECT_EQ(place_overlay_items(*set, set->lanes[0], time_ms).size(), drawn ? 1u : 0u)
        << time_ms;
    // Every time starts from a fresh copy, so a picture drawn at one time cannot pass for one
    // drawn at the next.
    std::vector<uint8_t> frame = grey;
    composite_overlays_nv12(*set, frame, 320, 240, time_ms);
    EXPECT_EQ(frame == grey, !drawn) << time_ms;
  }
}

// The sizes and spans are valid and only the files are missing, so the empty result comes from the
// failed picture and not from the time check. The frame must stay byte for byte the same.
TEST_F(OverlaySetMedia, PicturesThatCannotBeHadAreSkipped) {
  OverlayItems items;
  items.images = {image_item(1, 0, 5000, {5000, 5000, 5000}, (*dir_ / "gone.png").string(), 8, 8)};
  items.videos = {{2, 0, 5000, {5000, 5000, 5000}, (*dir_ / "gone.mp4").string(), {2, 1}, 64, 64}};
  auto set = set_of(320, 240, items);
  ASSERT_TRUE(set);
  const std::vector<uint8_t> grey = grey_nv12(320, 240);
  // Several times are tried on one set, so a video card that has already failed is asked again.
  for (int64_t time_ms : {0, 40, 1000}) {
    std::vector<uint8_t> frame = grey;
    composite_overlays_nv12(*set, frame, 320, 240, time_ms);
    EXPECT_EQ(frame, grey) << time_ms;
    for (OverlayLane& lane : set->lanes) EXPECT_TRUE(place_overlay_items(*set, lane, time_ms).empty());
  }
}

// An opaque 64 × 64 red picture over grey, as ffmpeg's overlay filter draws it
// (BT.709 limited range, 4:2:0): every luma pixel, and every chroma sample one
// sample or more inside the block, within 2 levels.
TEST_F(OverlaySetMedia, AnOpaqueImageMatchesFfmpegsOverlay) {
  constexpr uint32_t kWidth = 320;
  constexpr uint32_t kHeight = 240;
  OverlayItems items;
  // These values give a 64-pixel box centred at (132, 112), so its corner is at (100, 80). At 64
  // pixels the picture keeps its own size and scaling cannot blur the comparison, and the even
  // corner lines up with the 4:2:0 chroma grid.
  items.images = {image_item(1, 0, 1000, {4380, 5379, 4414}, *red_, 64, 64)};
  auto set = set_of(kWidth, kHeight, items);
  ASSERT_TRUE(set);
  const std::vector<PlacedOverlay> placed = place_overlay_items(*set, set->lanes[0], 0);
  ASSERT_EQ(placed.size(), 1u);
  ASSERT_EQ(placed[0].image->width, 64u);
  ASSERT_EQ(placed[0].image->height, 64u);
  const int64_t x = placed[0].x;
  const int64_t y = placed[0].y;
  // The ffmpeg command below has 100:80 written into it, so a change in placement must stop the
  // test here.
  ASSERT_EQ(x, 100);
  ASSERT_EQ(y, 80);

  std::vector<uint8_t> ours = grey_nv12(kWidth, kHeight);
  composite_overlays_nv12(*set, ours, kWidth, kHeight, 0);
  const std::vector<uint8_t> grey = grey_nv12(kWidth, kHeight);
  std::ofstream(*dir_ / "grey.nv12", std::ios::binary)
      .write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
  // ffmpeg's messages are sent to standard output so that a failed run shows them through run.out.
  const auto run = run_command(
      "cd '" + dir_->path().string() +
      "' && ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt nv12 -s 320x240 -i grey.nv12 -i red.png"
      " -filter_complex \"[1:v]scale=out_color_matrix=bt709:out_range=tv,format=yuva420p[o];"
      "[0:v][o]overlay=100:80,format=nv12\" -f rawvideo theirs.nv12 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string theirs = file_bytes(*dir_ / "theirs.nv12");
  // Equal sizes are needed before the loops index both buffers with the same offsets.
  ASSERT_EQ(theirs.size(), ours.size());
  const auto level = [&](size_t i) { return static_cast<uint8_t>(theirs[i]); };
  for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
    ASSERT_NEAR(ours[i], level(i), 2) << "luma " << i % kWidth << "," << i / kWidth;
  }
  const size_t chroma = size_t{kWidth} * kHeight;
  for (int64_t cy = 0; cy < kHeight / 2; ++cy) {
    for (int64_t cx = 0; cx < kWidth / 2; ++cx) {
      // The block covers chroma columns 50 to 81 and rows 40 to 71. Columns 51 to 80 and rows 41
      // to 70 count as inside.
      const bool inside = cx > x / 2 && cx < (x + 64) / 2 - 1 && cy > y / 2 && cy < (y + 64) / 2 - 1;
      // Outside begins at column 48 going left and column 83 going right, so columns 49, 50, 81
      // and 82 beside the block are skipped, and likewise rows 39, 40, 71 and 72. There the two
      // programmes may filter chroma differently.
      const bool outside = cx < x / 2 - 1 || cx > (x + 64) / 2 || cy < y / 2 - 1 || cy > (y + 64) / 2;
      if (!inside && !outside) continue;
      // NV12 interleaves U and V, so a chroma row is as many bytes as a luma row and each sample
      // takes two.
      const size_t at = chroma + static_cast<size_t>(cy * kWidth + 2 * cx);
      ASSERT_NEAR(ours[at], level(at), 2) << "U " << cx << "," << cy;
      ASSERT_NEAR(ours[at + 1], level(at + 1), 2) << "V " << cx << "," << cy;
    }
  }
  // Red itself, not grey: BT.709 limited red is Y 63, U 102, V 240.
  EXPECT_NEAR(ours[size_t{100} * kWidth + 130], 63, 1);
  // Chroma sample (60, 50) covers the luma pixels from (120, 100), well inside the block. This
  // check would catch both pictures being wrong in the same way.
  EXPECT_NEAR(ours[chroma + 50 * kWidth + 2 * 60], 102, 1);
  EXPECT_NEAR(ours[chroma + 50 * kWidth + 2 * 60 + 1], 240, 1);
}

TEST_F(OverlaySetMedia, AVideoItemShowsItsFileAtTheTimeIntoItsSpan) {
  constexpr uint32_t kWidth = 320;
  constexpr uint32_t kHeight = 240;
  OverlayItems items;
  // The span starts at 500 ms, so programme time and file time differ, and using one for the other
  // would show another luma.
  items.videos = {{1, 500, 2500, {5000, 5000, 4414}, *numbered_, {2, 1}, 64, 64}};
  auto set = set_of(kWidth, kHeight, items);
  ASSERT_TRUE(set);
  const auto luma_at_centre = [&](int64_t time_ms) {
    std::vector<uint8_t> frame = grey_nv12(kWidth, kHeight);
    composite_overlays_nv12(*set, frame, kWidth, kHeight, time_ms);
    // The box is 64 pixels a side, so adding 32 to its corner samples the middle of the flat
    // picture, away from its edges.
    const OverlayBox box = overlay_box(set->area, {5000, 5000, 4414}, 64, 64);
    return frame[static_cast<size_t>((box.y + 32) * kWidth + box.x + 32)];
  };
  // 1,000 ms into the span is frame 30 of the file: luma 16 + 3 × 30.
  EXPECT_NEAR(luma_at_centre(1500), 106, 3);
  // The start is asked for after the later time, so the card must also go back. The tolerance of 3
  // equals one frame's step in luma.
  EXPECT_NEAR(luma_at_centre(500), 16, 3);
  // After its span the clip is gone.
  EXPECT_EQ(luma_at_centre(2500), 126);
}

}  // namespace
}  // namespace vc
