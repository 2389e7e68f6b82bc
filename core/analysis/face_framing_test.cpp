/*
 * Checks the framing decisions on faces written by hand, and the scanning on real clips. The
 * decision tests pass lists of faces and frame sizes and compare positions, zoom limits and
 * caption placements with values worked out from the crop. The scan tests share one encoded clip
 * and give each test its own copy, because the cache lives as long as the process and keys on the
 * path. A counter handed to each scan shows whether the frames were decoded or came from the
 * cache.
 */
#include "core/analysis/face_framing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include "core/analysis/face_testing.h"
#include "core/analysis/internal/face_scan_run.h"
#include "core/base/temp_dir_testing.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

// The defaults give a confident face without eyes; tests that need a weak one pass a score of 0.5.
FaceDetection face(float cx, float cy, float w = 50, float h = 50, float score = 0.9f) {
  return {.eye = std::nullopt, .cx = cx, .cy = cy, .w = w, .h = h, .score = score};
}

using Samples = std::vector<std::vector<FaceDetection>>;

TEST(FacePositionFromSamples, NeedsOneFaceInHalfTheFrames) {
  const FaceDetection a = face(100, 100);
  struct Case {
    const char* name;
    Samples samples;
    bool found;
  };
  // A frame counts when exactly one of its faces is confident. Two frames with two faces each
  // therefore count as 0 of 2, while a second face scoring 0.5 leaves its frame counted.
  const std::vector<Case> cases = {
      {"no frames", {}, false},
      {"2 of 4 frames", {{a}, {a}, {}, {}}, true},
      {"1 of 3 frames", {{a}, {}, {}}, false},
      {"two confident faces count as none", {{a, face(400, 100)}, {a, face(400, 100)}}, false},
      {"a weak second face does not count", {{a, face(400, 100, 50, 50, 0.5f)}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(face_position_from_samples(c.samples).has_value(), c.found);
  }
}

TEST(FacePositionFromSamples, LeavesOutTheFarFaceAndTakesTheWidestBox) {
  const Samples far = {{face(100, 100)}, {face(100, 100)}, {face(100, 100)}, {face(800, 100)}};
  const auto centred = face_position_from_samples(far);
  ASSERT_TRUE(centred);
  // The median centre is 100, so the face at 800 is left out and the summary equals the other
  // three.
  EXPECT_EQ(*centred, face(100, 100));
  const Samples widths = {{face(100, 100, 40)}, {face(100, 100, 50)}, {face(100, 100, 60)}};
  const auto widest = face_position_from_samples(widths);
  ASSERT_TRUE(widest);
  // The median width would be 50; sizes take the largest.
  EXPECT_EQ(widest->w, 60);
}

TEST(RobustFacePosition, MediansMaximaAndEyes) {
  std::vector<FaceDetection> faces = {face(1, 10, 5, 7, 0.8f), face(3, 20, 9, 2, 1.0f),
                                      face(2, 40, std::nanf(""), 3, 0.9f),
                                      face(10, 30, 4, 1, 0.85f)};
  faces[0].eye = EyeMidpoint{4, 8};
  faces[3].eye = EyeMidpoint{6, 2};
  const FaceDetection summary = robust_face_position(faces);
  // The centres sort to 1, 2, 3, 10, and an even count averages the middle two: 2.5.
  EXPECT_EQ(summary.cx, 2.5f);
  EXPECT_EQ(summary.cy, 25.0f);
  EXPECT_EQ(summary.score, 0.875f);
  // The NaN width is skipped, leaving 9 as the largest of 5, 9 and 4.
  EXPECT_EQ(summary.w, 9.0f);
  EXPECT_EQ(summary.h, 7.0f);
  ASSERT_TRUE(summary.eye);
  // Two of the four faces have eyes, so the medians run over two values: (4 + 6) / 2 and (8 + 2) /
  // 2.
  EXPECT_EQ(*summary.eye, (EyeMidpoint{5, 5}));
  EXPECT_FALSE(robust_face_position(std::vector<FaceDetection>{face(1, 1)}).eye);
}

TEST(FramePositionFromSamples, PlacesTheFace500PixelsFromTheLeft) {
  struct Case {
    const char* name;
    Samples samples;
    std::optional<size_t> current;
    uint32_t width, height;
    FramePreset preset;
    FramePositionSuggestion expected;
  };
  const auto at = [](float x) { return Samples{{face(x, 540)}}; };
  const Samples none = {{}, {}, {}};
  const Samples current_one = {{}, {}, {face(960, 540)}};
  const Samples current_two = {{}, {}, {face(960, 540), face(200, 540)}};
  // The square cases scale 1920 x 1080 by 1, so a face at 960 gives (960 - 500) / (1920 - 1080) =
  // 460 / 840. In the vertical case at 100 the face lands at 177.8, left of the wanted 500, and
  // the position stops at 0; at 1900 it would pass 1 and stops there. Index 2 names the last of
  // three samples and 3 is just past the end.
  const std::vector<Case> cases = {
      {"square", at(960), {}, 1920, 1080, FramePreset::Square11, {true, 460.0 / 840.0}},
      {"vertical", at(960), {}, 1920, 1080, FramePreset::Vertical916, {true, 1207.0 / 2334.0}},
      {"far left clamps", at(100), {}, 1920, 1080, FramePreset::Vertical916, {true, 0.0}},
      {"far right clamps", at(1900), {}, 1920, 1080, FramePreset::Vertical916, {true, 1.0}},
      {"same shape", at(500), {}, 1080, 1920, FramePreset::Vertical916, {true, 0.5}},
      {"scaled to 1080", at(500), {}, 4001, 4000, FramePreset::Square11, {true, 0.5}},
      {"zero size", at(500), {}, 0, 1080, FramePreset::Square11, {true, 0.5}},
      {"no face", none, {}, 1920, 1080, FramePreset::Square11, {false, 0.5}},
      {"current sample", current_one, 2, 1920, 1080, FramePreset::Square11, {true, 460.0 / 840.0}},
      {"current sample with two", current_two, 2, 1920, 1080, FramePreset::Square11, {false, 0.5}},
      {"current out of range", current_one, 3, 1920, 1080, FramePreset::Square11, {false, 0.5}},
      {"no current", current_one, {}, 1920, 1080, FramePreset::Square11, {false, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = frame_position_from_samples(c.samples, c.current, c.width, c.height, c.preset);
    EXPECT_EQ(got.face_detected, c.expected.face_detected);
    EXPECT_DOUBLE_EQ(got.position, c.expected.position);
  }
}

TEST(AssessClipZoom, ReasonsAndEligibility) {
  const FaceDetection a = face(900, 500);
  const FaceDetection b = face(1200, 500);
  struct Case {
    const char* name;
    Samples samples;
    ClipZoomAssessment expected;
  };
  const auto refused = [](ZoomReason reason) {
    ClipZoomAssessment assessment;
    assessment.reason = reason;
    return assessment;
  };
  // The face at the top edge has its box from y 0 to 50, above the 54-pixel margin of a 1080-high
  // output, so it is refused before any zoom is tried. The centred face is 115 pixels wide at 15
  // %, far inside the window, so the first percentage tried is the answer.
  const std::vector<Case> cases = {
      {"no face", {{}, {}, {}}, refused(ZoomReason::NoFace)},
      {"two faces in 3 of 5", {{a, b}, {a, b}, {a, b}, {}, {}}, refused(ZoomReason::MultipleFaces)},
      {"two faces in 2 of 5", {{a, b}, {a, b}, {}, {}, {}}, refused(ZoomReason::NoFace)},
      {"face at the top edge", {{face(960, 25)}}, refused(ZoomReason::NoRoom)},
      {"small centred face",
       {{face(960, 540, 100, 100)}},
       {.eligible = true,
        .max_percent = 15,
        .anchor = {Rational{1, 2}, Rational{1, 2}},
        .reason = ZoomReason::NoFace}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a preset the output has the source's own size, so the unzoomed window is the whole
    // picture.
    EXPECT_EQ(assess_clip_zoom(c.samples, 1920, 1080, 0.5, std::nullopt), c.expected);
  }
  // The face is found, but a zero side cannot be divided by; the answer is the same reason as for
  // no face.
  EXPECT_EQ(assess_clip_zoom(Samples{{face(960, 540)}}, 0, 1080, 0.5, std::nullopt),
            refused(ZoomReason::NoFace));
}

TEST(FaceFitsZoomedCrop, EdgesOfTheWindow) {
  // 1920x1080 into 1080x1080 at the centre: the window spans x 420..1500
  EXPECT_TRUE(face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(960, 540)));
  // The box starts at 430 - 25 = 405, left of 420.
  EXPECT_FALSE(face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(430, 540)));
  // The box ends at 1490 + 25 = 1515, right of 1500.
  EXPECT_FALSE(face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(1490, 540)));
  EXPECT_FALSE(
      face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(std::nanf(""), 540)));
  // the zoom enlarges the picture: a face near the bottom leaves the window
  const CropZoom zoom{.anchor_x = 0.5, .anchor_y = 0.5, .num = 23, .den = 20};
  // The box ends at y 1045, inside 1080. At 23/20 around the middle the same edge moves to 540 +
  // 505 x 1.15 = 1120.75, outside the window.
  EXPECT_TRUE(face_fits_zoomed_crop(1920, 1080, 1920, 1080, 0.5, std::nullopt, face(960, 1020)));
  EXPECT_FALSE(face_fits_zoomed_crop(1920, 1080, 1920, 1080, 0.5, zoom, face(960, 1020)));
}

// Scans of copies of one clip made from the portrait, each run counting its
// decodes.
class FaceScanTest : public ::testing::Test {
 protected:
  // The clip is encoded once for the suite, and each test copies it rather than encoding its own.
  static void SetUpTestSuite() {
    made_ = new testing::TempDir;
    clip_ = new std::filesystem::path(testing::make_media(
        *made_, "portrait.mp4", testing::portrait_clip_args(1920, 1080, 448, 28)));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete made_;
  }
  // The names differ between tests and the directory belongs to the test, so a scan starts without
  // an entry left by another test.
  std::filesystem::path portrait_clip(const std::string& name) {
    std::filesystem::copy_file(*clip_, dir_ / name);
    return dir_ / name;
  }

  static inline testing::TempDir* made_ = nullptr;
  static inline std::filesystem::path* clip_ = nullptr;
  FaceScan scan(const std::filesystem::path& path, const std::vector<Rational>& times,
                size_t threads = 2) {
    // The counter is added to and not reset, so the expected numbers below run up over a whole
    // test.
    return detect_faces_over_range(plan_, path, times, {.threads = threads, .decodes = &decodes_});
  }

  testing::TempDir dir_;
  const RenderPlan plan_ = *build_render_plan(rational_whole(2), nullptr);
  const std::vector<Rational> times_ = {{0, 1}, {1, 2}, {3, 2}};
  const FaceDetection face_ = testing::placed_face(2, 448, 28);
  std::atomic<uint64_t> decodes_{0};
};

TEST_F(FaceScanTest, FindsTheFaceAtEveryTime) {
  const FaceScan found = scan(portrait_clip("portrait.mp4"), times_);
  EXPECT_EQ(decodes_, 3u);
  ASSERT_EQ(found.faces.size(), 3u);
  for (const auto& faces : found.faces) testing::expect_one_face_near(faces, face_);
  EXPECT_EQ(found.width, 1920u);
  EXPECT_EQ(found.height, 1080u);
  // No times means no scan: the result is the default one, without even a list, and the count
  // stays at 3.
  EXPECT_EQ(scan(dir_ / "portrait.mp4", {}), FaceScan{});
  EXPECT_EQ(decodes_, 3u);
}

TEST_F(FaceScanTest, OneAndFourThreadsGiveEqualScans) {
  // Each run gets its own copy of the clip. On one shared path the second scan would come from the
  // cache and prove nothing about threads; the 6 decodes confirm that both ran.
  const FaceScan one = scan(portrait_clip("one.mp4"), times_, 1);
  const FaceScan four = scan(portrait_clip("four.mp4"), times_, 4);
  EXPECT_EQ(decodes_, 6u);
  // Equality covers the order of the lists too, which must follow the times and not the threads.
  EXPECT_EQ(one, four);
}

TEST_F(FaceScanTest, RepeatsComeFromTheCacheUntilEvictedOrTouched) {
  const std::filesystem::path path =
      testing::make_media(dir_, "small.mp4", testing::test_video_args("64x64", "5", 10));
  const std::vector<Rational> first = {{0, 1}};
  const FaceScan scanned = scan(path, first);
  EXPECT_EQ(scan(path, first), scanned);
  EXPECT_EQ(decodes_, 1u);

  // Eight other scans push the first out.
  for (int64_t k = 1; k <= 8; ++k) scan(path, {{k, 5}});
  EXPECT_EQ(decodes_, 9u);
  // Decoded again because it was evicted, and stored again, which is why the next call adds
  // nothing to the count.
  scan(path, first);
  EXPECT_EQ(decodes_, 10u);
  scan(path, first);
  EXPECT_EQ(decodes_, 10u);

  // A new modification time is a new file; a file that has gone has no key.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  // The changed stamp no longer matches the stored key, although path, plan and time do.
  scan(path, first);
  EXPECT_EQ(decodes_, 11u);
  const std::filesystem::path gone = dir_ / "gone.mp4";
  // Without a stamp there is no key, so the second call tries the decode again: 11 + 2 = 13. The
  // failed time still gets its empty list.
  EXPECT_EQ(scan(gone, first), (FaceScan{{{}}, 0, 0}));
  EXPECT_EQ(scan(gone, first), (FaceScan{{{}}, 0, 0}));
  EXPECT_EQ(decodes_, 13u);
}

TEST_F(FaceScanTest, WithoutADetectorEveryTimeIsEmpty) {
  const std::filesystem::path path = portrait_clip("undetected.mp4");
  // The scan answers one empty list per time. The path must be new to the cache, since a hit would
  // return the stored faces without asking for a detector.
  const FaceScan empty = detect_faces_over_range(
      plan_, path, times_, {.detector = [] { return static_cast<const FaceDetector*>(nullptr); }});
  EXPECT_EQ(empty, (FaceScan{{{}, {}, {}}, 0, 0}));
  // The size 0 x 0 does no harm here: without a face the placement is decided before any mapping.
  EXPECT_EQ(map_box_into_framed_output(empty.faces, empty.width, empty.height, {true, 1080, 1920},
                                       0.5, CaptionStyle{}),
            CaptionPlacement::Bottom);
}

TEST_F(FaceScanTest, FramesDecodeAtTheFitOrAtTheirOwnSize) {
  const std::filesystem::path path = portrait_clip("frame.mp4");
  const FaceDetector* detector = shared_face_detector();
  const auto spec = pre_scale_spec(1920, 1080);
  ASSERT_TRUE(spec);
  EXPECT_EQ(*spec, (PreScaleSpec{{640, 360, 1.0f / 3.0f}, 1920, 1080}));
  // Runs once with the frame scaled by the decoder and once with it resampled from full size. Both
  // must give boxes and sizes in source pixels, so the expectations are shared.
  for (const auto& given : {spec, std::optional<PreScaleSpec>{}}) {
    SCOPED_TRACE(given ? "pre-scaled" : "resampled");
    const FrameFaces frame = detect_faces_in_frame(detector, plan_, path, {1, 1}, given);
    testing::expect_one_face_near(frame.faces, face_);
    EXPECT_EQ(frame.width, 1920u);
    EXPECT_EQ(frame.height, 1080u);
    // Before the programme no frame is shown; a file that has gone does not decode.
    for (const auto& [where, when] :
         {std::pair{path, Rational{-1, 1}}, std::pair{dir_ / "gone.mp4", Rational{1, 1}}}) {
      const FrameFaces none = detect_faces_in_frame(detector, plan_, where, when, given);
      EXPECT_TRUE(none.faces.empty());
      // A failure reports 0 x 0 even when the spec knows the source's size, which is how a scan
      // tells failed frames from decoded ones.
      EXPECT_EQ(none.width, 0u);
      EXPECT_EQ(none.height, 0u);
    }
  }
  EXPECT_FALSE(pre_scale_spec(std::nullopt, 1080));
  EXPECT_FALSE(pre_scale_spec(1920, 0));
}

TEST(MapBoxIntoFramedOutput, TheFaceWhereTheCropPutsIt) {
  // 1920 x 1080 into 1080 x 1920 scales to 3414 x 1920; position 1 cuts at
  // x 2334, which brings a face at the right edge of the source to x 866 of
  // the output, into the caption band (160..920); uncropped it stays beside
  // the source's band (284..1636).
  const Samples low_right = {{face(1800, 900, 100, 200)}};
  const CaptionStyle style;
  // The box is 100 x 1.778 = 178 wide around 866.6, so it covers about 778 to 956 and reaches into
  // the band. Its centre is at y 900 x 1920 / 1080 = 1600, low in the picture, so the captions
  // move to the top.
  EXPECT_EQ(map_box_into_framed_output(low_right, 1920, 1080, {true, 1080, 1920}, 1, style),
            CaptionPlacement::Top);
  // Uncropped, the box covers 1750 to 1850 and starts right of the band's end at 1636. The output
  // size is given but has no effect without the crop.
  EXPECT_EQ(map_box_into_framed_output(low_right, 1920, 1080, {false, 1080, 1920}, 1, style),
            CaptionPlacement::Bottom);
  // At position 0 the face is out of the window, left of nothing it could meet.
  EXPECT_EQ(map_box_into_framed_output(low_right, 1920, 1080, {true, 1080, 1920}, 0, style),
            CaptionPlacement::Bottom);
  // This box covers x 874 to 1046, inside the uncropped band, and y 800 to 1000.
  const Samples low_centre = {{face(960, 900, 172, 200)}};
  EXPECT_EQ(map_box_into_framed_output(low_centre, 1920, 1080, {false, 0, 0}, 0.5, style),
            CaptionPlacement::Top);
  EXPECT_EQ(map_box_into_framed_output({}, 1920, 1080, {true, 1080, 1920}, 0.5, style),
            CaptionPlacement::Bottom);
}

TEST_F(FaceScanTest, CachedPlacementAnswersOnlyFromTheCache) {
  FramingRequest request{portrait_clip("placed.mp4"), times_, 0.5, {true, 1080, 1920}};
  const CaptionStyle style;
  // A miss answers none instead of scanning, so the caller can tell an unknown placement from
  // Bottom.
  EXPECT_FALSE(cached_caption_placement(plan_, request, style));
  EXPECT_EQ(decodes_, 0u);
  const CaptionPlacement placed = detect_faces_for_framing(plan_, request, style);
  // The detecting call has stored the scan under the same file, plan and times, so the cached
  // answer must agree.
  EXPECT_EQ(cached_caption_placement(plan_, request, style), placed);
  request.times.clear();
  EXPECT_FALSE(cached_caption_placement(plan_, request, style));
  // The times are back, but the file does not exist, so its stamp cannot be read and no key can be
  // made.
  request = {dir_ / "gone.mp4", times_, 0.5, {true, 1080, 1920}};
  EXPECT_FALSE(cached_caption_placement(plan_, request, style));
}

}  // namespace
}  // namespace vc
