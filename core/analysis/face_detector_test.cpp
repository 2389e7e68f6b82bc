/*
 * Checks the detector functions on whole pictures and their arithmetic on small hand-made ones.
 * The fixture's tests turn the portrait or a generated picture into raw RGBA through ffmpeg and
 * compare the boxes found with the place where the filter put the face, both for frames resampled
 * on the way to the detector and for frames scaled beforehand. The plain tests pin the fit, the
 * bilinear sampling and the mapping from margin to score, and need neither the detector nor
 * ffmpeg.
 */
#include "core/analysis/face_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/analysis/face_testing.h"
#include "core/base/temp_dir_testing.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::expect_one_face_near;
using testing::kPortraitFace;
using testing::placed_face;
using testing::portrait_filter;
using testing::TempDir;

struct RawFrame {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A frame made by ffmpeg from its input arguments and filter, as tight RGBA.
RawFrame raw_frame(const TempDir& dir, const std::string& input, const std::string& filter,
                   uint32_t width, uint32_t height) {
  const std::string args = input + " -vf " + filter + " -frames:v 1 -f rawvideo -pix_fmt rgba -s " +
                           std::to_string(width) + "x" + std::to_string(height);
  const std::string bytes = testing::file_bytes(testing::make_media(dir, "frame.rgba", args));
  // This does not end the test: a short frame goes on to the detector, which answers an empty list
  // for it.
  EXPECT_EQ(bytes.size(), size_t{width} * height * 4) << args;
  return {std::vector<uint8_t>(bytes.begin(), bytes.end()), width, height};
}

class FaceDetectorTest : public ::testing::Test {
 protected:
  // Names a failed load as such; with a null detector the empty lists would otherwise read as
  // faces not found.
  static void SetUpTestSuite() { ASSERT_NE(shared_face_detector(), nullptr); }
  const FaceDetector* detector_ = shared_face_detector();
  TempDir dir_;
  const std::string portrait_ = testing::portrait_input();
};

TEST_F(FaceDetectorTest, FindsThePortraitsFaceOnce) {
  const RawFrame frame = raw_frame(dir_, portrait_, "null", 512, 512);
  const std::vector<FaceDetection> faces =
      detect_in_frame(detector_, frame.rgba, frame.width, frame.height);
  expect_one_face_near(faces, kPortraitFace);
}

TEST_F(FaceDetectorTest, FindsTheFaceInAWideFrameByBothPaths) {
  const FaceDetection expected = placed_face(2, 448, 28);
  const RawFrame wide =
      raw_frame(dir_, portrait_, portrait_filter(1920, 1080, 448, 28), 1920, 1080);
  expect_one_face_near(detect_in_frame(detector_, wide.rgba, wide.width, wide.height), expected);

  // The decoder's own scaler brings the frame to its fit: the copy path.
  const DetectorFit fit = fit_into_detector_input(1920, 1080);
  // The factor is min(640 / 1920, 640 / 1080) = 1/3, which gives the 640 x 360 asked of ffmpeg
  // here. Boxes divided by it are back in source pixels, so both paths share one expected face.
  const RawFrame scaled =
      raw_frame(dir_, portrait_, portrait_filter(1920, 1080, 448, 28) + ",scale=640:360", 640, 360);
  expect_one_face_near(
      detect_in_scaled_frame(detector_, scaled.rgba, scaled.width, scaled.height, fit.scale),
      expected);
}

TEST_F(FaceDetectorTest, FindsTheFaceInATallFrame) {
  const RawFrame tall =
      raw_frame(dir_, portrait_, portrait_filter(1080, 1920, 28, 448), 1080, 1920);
  expect_one_face_near(detect_in_frame(detector_, tall.rgba, tall.width, tall.height),
                       placed_face(2, 28, 448));
}

TEST_F(FaceDetectorTest, NoConfidentFaceInPicturesWithoutOne) {
  for (const char* source : {"testsrc2=size=1920x1080", "color=gray:size=1920x1080"}) {
    SCOPED_TRACE(source);
    const RawFrame frame =
        raw_frame(dir_, std::string("-f lavfi -i ") + source, "null", 1920, 1080);
    // Weak detections may stay in the list; the framing acts on confident ones, so those must be
    // absent.
    EXPECT_TRUE(
        confident_faces(detect_in_frame(detector_, frame.rgba, frame.width, frame.height)).empty());
  }
}

TEST_F(FaceDetectorTest, BadFramesGiveNoFaces) {
  // 64 x 64 x 4 = 16384 bytes. A frame of 64 x 65 or 65 x 64 needs 16640, so those calls below
  // meet a short buffer.
  const std::vector<uint8_t> pixels(64 * 64 * 4, 128);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(detect_in_frame(nullptr, pixels, 64, 64).empty());
  EXPECT_TRUE(detect_in_frame(detector_, pixels, 0, 64).empty());
  EXPECT_TRUE(detect_in_frame(detector_, pixels, 64, 65).empty());
  EXPECT_TRUE(detect_in_scaled_frame(nullptr, pixels, 64, 64, 1).empty());
  EXPECT_TRUE(detect_in_scaled_frame(detector_, pixels, 64, 0, 1).empty());
  EXPECT_TRUE(detect_in_scaled_frame(detector_, pixels, 65, 64, 1).empty());
  // Boxes are divided by the scale, so each of these is refused although the frame itself is
  // complete.
  for (const float scale : {0.0f, -1.0f, std::nanf(""), inf}) {
    EXPECT_TRUE(detect_in_scaled_frame(detector_, pixels, 64, 64, scale).empty()) << scale;
  }
  // The buffer holds all 641 pixels, which leaves the side above 640 as the reason to refuse.
  const std::vector<uint8_t> wide(641 * 4, 0);
  EXPECT_TRUE(detect_in_scaled_frame(detector_, wide, 641, 1, 1).empty());
}

TEST(DetectorFit, FitsTheInputSquare) {
  struct Case {
    uint32_t width, height;
    DetectorFit fit;
  };
  // In the last case the factor is 640 / 5000 = 0.128, which truncates the width to 0; the lower
  // limit raises it to 1.
  const std::vector<Case> cases = {
      {1920, 1080, {640, 360, 1.0f / 3.0f}},
      {1080, 1920, {360, 640, 1.0f / 3.0f}},
      {320, 240, {640, 480, 2.0f}},
      {1, 5000, {1, 640, 640.0f / 5000.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(fit_into_detector_input(c.width, c.height), c.fit);
  }
}

TEST(ResampleForDetector, SamplesFromPixelCornersWithoutAHalfPixelShift) {
  // 320 x 240, red rising by one per column, green by one per row, blue 7.
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < 240; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      // 320 columns do not fit a byte, so red wraps at 200; the red checks below read columns
      // before the wrap.
      rgba.insert(rgba.end(), {uint8_t(x % 200), uint8_t(y), 7, 255});
    }
  }
  const auto picture = resample_for_detector(rgba, 320, 240);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 640u);
  EXPECT_EQ(picture->height, 480u);
  EXPECT_EQ(picture->scale, 2.0f);
  const auto at = [&](uint32_t x, uint32_t y, int c) {
    return int{picture->rgb[(size_t{y} * 640 + x) * 3 + size_t(c)]};
  };
  EXPECT_EQ(at(0, 0, 0), 0);
  EXPECT_EQ(at(2, 0, 0), 1);
  // Output column 5 reads source column 5 / 2 = 2.5. With a half-pixel shift it would read 5.5 / 2
  // - 0.5 = 2.25 and give 2, so this check and the next one tell the two samplings apart.
  EXPECT_EQ(at(5, 0, 0), 3);        // halfway between 2 and 3, rounded up
  EXPECT_EQ(at(0, 9, 1), 5);        // halfway between rows 4 and 5
  // Row 479 reads source row 239.5, between row 239 and a row 240 that does not exist.
  EXPECT_EQ(at(639, 479, 1), 239);  // the last pixel repeats at the edge
  EXPECT_EQ(at(7, 7, 2), 7);
}

TEST(ResampleForDetector, RefusesEmptyAndShortFrames) {
  const std::vector<uint8_t> pixels(10 * 10 * 4);
  EXPECT_FALSE(resample_for_detector(pixels, 0, 10));
  // 10 x 11 needs 440 bytes and the buffer has 400.
  EXPECT_FALSE(resample_for_detector(pixels, 10, 11));
  const auto thin = resample_for_detector(std::vector<uint8_t>(5000 * 4), 1, 5000);
  ASSERT_TRUE(thin);
  EXPECT_EQ(thin->width, 1u);
  EXPECT_EQ(thin->height, 640u);
}

TEST(FaceScoreFromMargin, TheThresholdIsBelowConfident) {
  EXPECT_FLOAT_EQ(face_score_from_margin(0), 0.5f);
  EXPECT_LT(face_score_from_margin(0.39), kConfidentFaceScore);
  EXPECT_FLOAT_EQ(face_score_from_margin(0.4), kConfidentFaceScore);
  EXPECT_FLOAT_EQ(face_score_from_margin(-5), 0.0f);
  EXPECT_FLOAT_EQ(face_score_from_margin(9), 1.0f);
  EXPECT_FLOAT_EQ(face_score_from_margin(std::nan("")), 0.0f);
  float previous = -1;
  for (double margin = -1.5; margin < 2; margin += 0.05) {
    // Equal neighbours are allowed because the score is flat where it is limited to 0 or 1.
    EXPECT_GE(face_score_from_margin(margin), previous) << margin;
    previous = face_score_from_margin(margin);
  }
}

}  // namespace
}  // namespace vc
