// For tests: a portrait with a face measured by hand, and frames and clips that
// ffmpeg makes from it with the face at a known place. The analysis tests get
// the portrait's path as VC_TEST_PORTRAIT (scripts/setup fetches it).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/analysis/faces.h"

namespace vc::testing {

// The face of the 512 x 512 portrait, from cheek to cheek and from the
// hairline to the chin.
inline constexpr FaceDetection kPortraitFace{
    .eye = std::nullopt, .cx = 225, .cy = 130, .w = 86, .h = 100, .score = 1};

inline std::string portrait_input() {
  return std::string("-i ") + VC_TEST_PORTRAIT;
}

// An ffmpeg filter: the portrait enlarged twice, at (x, y) in a black frame.
inline std::string portrait_filter(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  return "scale=1024:1024,pad=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
         std::to_string(x) + ":" + std::to_string(y);
}

// The hand-measured face, enlarged and moved as portrait_filter places it.
inline FaceDetection placed_face(float scale, float x, float y) {
  return {.eye = std::nullopt,
          .cx = kPortraitFace.cx * scale + x,
          .cy = kPortraitFace.cy * scale + y,
          .w = kPortraitFace.w * scale,
          .h = kPortraitFace.h * scale,
          .score = 1};
}

// Two seconds of the placed portrait at 5 frames a second, as H.264.
inline std::string portrait_clip_args(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  return "-loop 1 " + portrait_input() + " -vf " + portrait_filter(width, height, x, y) +
         ",format=yuv420p -t 2 -r 5 -c:v libx264 -preset veryfast -crf 18";
}

// Exactly one confident face, its centre within a tenth of the expected
// box's size of the expected centre.
inline void expect_one_face_near(const std::vector<FaceDetection>& faces,
                                 const FaceDetection& expected) {
  ASSERT_EQ(confident_faces(faces).size(), 1u);
  const FaceDetection& face = *confident_faces(faces).front();
  EXPECT_NEAR(face.cx, expected.cx, 0.1f * expected.w);
  EXPECT_NEAR(face.cy, expected.cy, 0.1f * expected.h);
  EXPECT_FALSE(face.eye);
}

}  // namespace vc::testing
