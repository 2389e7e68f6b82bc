#include "core/ipc/playback_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/project/connected_assets.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using project_testing::kHashA;
using project_testing::kHashB;
using project_testing::write_file;

TEST(PreviewFrameBox, FollowsTheFramePreset) {
  struct Case {
    const char* name;
    FrameChoice frame;
    std::optional<CropFraming> box;
  };
  const Case cases[] = {
      {"no preset, no box", {std::nullopt, 0.2}, std::nullopt},
      {"9:16 without a stored position",
       {FramePreset::Vertical916, std::nullopt},
       CropFraming{1080, 1920, 0.5}},
      {"1:1, clamped", {FramePreset::Square11, 1.5}, CropFraming{1080, 1080, 1.0}},
      {"not finite", {FramePreset::Square11, std::nan("")}, CropFraming{1080, 1080, 0.5}},
  };
  for (const Case& c : cases) {
    const auto box = preview_frame_box(c.frame);
    ASSERT_EQ(box.has_value(), c.box.has_value()) << c.name;
    if (!box) continue;
    EXPECT_EQ(box->width, c.box->width) << c.name;
    EXPECT_EQ(box->height, c.box->height) << c.name;
    EXPECT_EQ(box->position, c.box->position) << c.name;
  }
}

TEST(PreviewPlacementRequest, NineSamplesInTheMiddlesOfTheProgramme) {
  RenderPlan plan;
  plan.output_duration = Rational{3, 1};
  const auto request =
      preview_placement_request(plan, "/media/talk.mp4", CropFraming{1080, 1920, 0.25});
  ASSERT_TRUE(request.has_value());
  std::vector<Rational> times;
  for (int64_t i = 0; i < 9; ++i) times.push_back(rational_reduce((2 * i + 1) * 3, 18));
  EXPECT_EQ(request->times, times);
  EXPECT_EQ(request->path, fs::path("/media/talk.mp4"));
  EXPECT_EQ(request->position, 0.25);
  EXPECT_TRUE(request->frame.crop);
  EXPECT_EQ(request->frame.out_height, 1920u);

  const auto unframed = preview_placement_request(plan, "/media/talk.mp4", std::nullopt);
  ASSERT_TRUE(unframed.has_value());
  EXPECT_FALSE(unframed->frame.crop);
  EXPECT_EQ(unframed->position, 0.5);
  plan.output_duration = Rational{0, 1};
  EXPECT_FALSE(preview_placement_request(plan, "/media/talk.mp4", std::nullopt));
}

// One host clip over [0, 10) s of the source with a text clip at 1 s (2 s
// long), an image at 3 s (2 s), a video at 5 s (4 s, its file 2.5 s) and an
// image whose file is gone at 6 s (1 s).
class OverlayBuilders : public project_testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    image_ = asset("still.png", {std::nullopt, kHashA, 3, 8, 6, false});
    video_ = asset("clip.mp4", {Rational{5, 2}, kHashB, 10, 640, 360, true});
    gone_ = asset("gone.png", {std::nullopt, std::string(64, 'c'), 4, 2, 2, false});
    fs::remove(folder_ / "gone.png");
    ClipRecord host;
    host.id = 1;
    host.source = 1;
    host.source_out = Rational{10, 1};
    timeline_.clips = {host};
    const TextStyle style{};
    timeline_.connected = {
        {1, 1, Rational{1, 1}, Rational{2, 1}, 1, {5000, 5000, 2000}, ConnectedText{"Hi", style}},
        {2, 1, Rational{3, 1}, Rational{2, 1}, 2, {2500, 2500, 3000}, ConnectedImage{image_}},
        {3, 1, Rational{5, 1}, Rational{4, 1}, 3, {7500, 2500, 3000}, ConnectedVideo{video_}},
        {4, 1, Rational{6, 1}, Rational{1, 1}, 4, {5000, 5000, 1000}, ConnectedImage{gone_}}};
  }

  int64_t asset(const std::string& name, const NewConnectedAsset& facts) {
    write_file(folder_ / name, std::string(static_cast<size_t>(facts.byte_len), 'x'));
    auto id = import_connected_asset_row(project(), folder_ / name, facts);
    EXPECT_TRUE(id) << id.error().text();
    return id.value_or(0);
  }

  MediaOverlays media(const OverlaySpan& span) {
    const auto placements = place_connected_clips(timeline_);
    EXPECT_TRUE(placements.has_value());
    auto collected = collect_media_overlays(project(), timeline_, *placements, span);
    EXPECT_TRUE(collected) << collected.error().message;
    return collected.value_or(MediaOverlays{});
  }

  int64_t image_ = 0, video_ = 0, gone_ = 0;
  Timeline timeline_;
};

TEST_F(OverlayBuilders, TheWholeProgrammeHasEveryClipThatShows) {
  const MediaOverlays all = media({});
  ASSERT_EQ(all.images.size(), 1u);
  EXPECT_EQ(
      all.images[0],
      (ImageOverlayItem{
          2, 3000, 5000, {2500, 2500, 3000}, (folder_ / "still.png").string(), kHashA, 8, 6}));
  ASSERT_EQ(all.videos.size(), 1u);
  // The video ends with its file, 2.5 s after its start.
  EXPECT_EQ(all.videos[0], (VideoOverlayItem{3,
                                             5000,
                                             7500,
                                             {7500, 2500, 3000},
                                             (folder_ / "clip.mp4").string(),
                                             Rational{5, 2},
                                             640,
                                             360}));
  EXPECT_EQ(all.missing, (std::vector<fs::path>{folder_ / "gone.png"}));

  const std::vector<TextOverlayEvent> texts = connected_text_overlays(timeline_, {});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (TextOverlayEvent{1, "Hi", 1000, 3000, 1, {5000, 5000, 2000}, TextStyle{}}));
}

TEST_F(OverlayBuilders, ASpanKeepsTheClipsThatOverlapIt) {
  struct Case {
    const char* name;
    OverlaySpan span;
    size_t texts, images, videos;
  };
  const Case cases[] = {
      {"ending at the image's start", {Rational{0, 1}, Rational{3, 1}}, 1, 0, 0},
      {"starting at the text's end", {Rational{3, 1}, Rational{5, 1}}, 0, 1, 0},
      {"from the video on", {Rational{5, 1}, std::nullopt}, 0, 0, 1},
      {"past every clip", {Rational{9, 1}, std::nullopt}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const MediaOverlays found = media(c.span);
    EXPECT_EQ(connected_text_overlays(timeline_, c.span).size(), c.texts) << c.name;
    EXPECT_EQ(found.images.size(), c.images) << c.name;
    EXPECT_EQ(found.videos.size(), c.videos) << c.name;
  }
}

TEST_F(OverlayBuilders, TheStreamSourceOfAProjectWithoutOne) {
  const auto source = resolve_stream_source(project());
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error(),
            (IpcError{IpcErrorCode::Io, "the project has no source media to stream"}));
}

}  // namespace
}  // namespace vc
