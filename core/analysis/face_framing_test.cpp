#include "core/analysis/face_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vc {
namespace {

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
  EXPECT_EQ(*centred, face(100, 100));
  const Samples widths = {{face(100, 100, 40)}, {face(100, 100, 50)}, {face(100, 100, 60)}};
  const auto widest = face_position_from_samples(widths);
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->w, 60);
}

TEST(RobustFacePosition, MediansMaximaAndEyes) {
  std::vector<FaceDetection> faces = {face(1, 10, 5, 7, 0.8f), face(3, 20, 9, 2, 1.0f),
                                      face(2, 40, std::nanf(""), 3, 0.9f),
                                      face(10, 30, 4, 1, 0.85f)};
  faces[0].eye = EyeMidpoint{4, 8};
  faces[3].eye = EyeMidpoint{6, 2};
  const FaceDetection summary = robust_face_position(faces);
  EXPECT_EQ(summary.cx, 2.5f);
  EXPECT_EQ(summary.cy, 25.0f);
  EXPECT_EQ(summary.score, 0.875f);
  EXPECT_EQ(summary.w, 9.0f);
  EXPECT_EQ(summary.h, 7.0f);
  ASSERT_TRUE(summary.eye);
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
    EXPECT_EQ(assess_clip_zoom(c.samples, 1920, 1080, 0.5, std::nullopt), c.expected);
  }
  EXPECT_EQ(assess_clip_zoom(Samples{{face(960, 540)}}, 0, 1080, 0.5, std::nullopt),
            refused(ZoomReason::NoFace));
}

TEST(FaceFitsZoomedCrop, EdgesOfTheWindow) {
  // 1920x1080 into 1080x1080 at the centre: the window spans x 420..1500
  EXPECT_TRUE(face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(960, 540)));
  EXPECT_FALSE(face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(430, 540)));
  EXPECT_FALSE(face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(1490, 540)));
  EXPECT_FALSE(
      face_fits_zoomed_crop(1920, 1080, 1080, 1080, 0.5, std::nullopt, face(std::nanf(""), 540)));
  // the zoom enlarges the picture: a face near the bottom leaves the window
  const CropZoom zoom{.anchor_x = 0.5, .anchor_y = 0.5, .num = 23, .den = 20};
  EXPECT_TRUE(face_fits_zoomed_crop(1920, 1080, 1920, 1080, 0.5, std::nullopt, face(960, 1020)));
  EXPECT_FALSE(face_fits_zoomed_crop(1920, 1080, 1920, 1080, 0.5, zoom, face(960, 1020)));
}

}  // namespace
}  // namespace vc
