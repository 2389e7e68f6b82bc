/*
 * Checks the face lists on small hand-made boxes, mostly 10 x 10 around (50, 50), whose overlaps
 * can be worked out on paper. Expected lists are compared as whole vectors, so a wrong order fails
 * as well as a wrong member.
 */
#include "core/analysis/faces.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

FaceDetection scored_face(float score, float cx = 50, float cy = 50, float w = 10, float h = 10) {
  return {.eye = std::nullopt, .cx = cx, .cy = cy, .w = w, .h = h, .score = score};
}

TEST(Faces, ConfidentFacesFromAScoreOfExactlyPointEight) {
  const std::vector<FaceDetection> faces = {scored_face(0.79f), scored_face(0.8f),
                                            scored_face(0.95f)};
  const auto confident = confident_faces(faces);
  ASSERT_EQ(confident.size(), 2u);
  // Comparing addresses shows that the result refers to the elements of `faces` and not to copies.
  EXPECT_EQ(confident[0], &faces[1]);
  EXPECT_EQ(confident[1], &faces[2]);
}

TEST(Faces, SingleConfidentFacesSkipCrowdedAndEmptyFrames) {
  // The last frame still counts as single, because its 0.5 is not confident. The centres 1 and 4
  // tell which frame each result came from.
  const std::vector<std::vector<FaceDetection>> frames = {
      {scored_face(0.8f, 1)},
      {scored_face(0.9f), scored_face(0.9f)},
      {},
      {scored_face(0.5f), scored_face(0.85f, 4)}};
  EXPECT_EQ(single_confident_faces(frames),
            (std::vector<FaceDetection>{scored_face(0.8f, 1), scored_face(0.85f, 4)}));
}

TEST(Faces, FacesMatchingBoxByIntersectionOverUnion) {
  const FaceDetection reference = scored_face(0.9f);
  const std::vector<FaceDetection> faces = {
      scored_face(0.9f),                // identical: 1
      scored_face(0.9f, 52),            // 8 x 10 over 120: 0.67
      scored_face(0.9f, 55),            // 5 x 10 over 150: 0.33
      scored_face(0.9f, 50, 50, 0, 0),  // no area inside the reference
  };
  EXPECT_EQ(faces_matching_box(faces, reference), (std::vector<FaceDetection>{faces[0], faces[1]}));
  // A point matches not even itself: its union is 0, so the ratio is 0 and not 1.
  const FaceDetection point = scored_face(0.9f, 50, 50, 0, 0);
  EXPECT_TRUE(faces_matching_box(std::vector{point}, point).empty());
}

TEST(Faces, SuppressionKeepsTheHigherOfBoxesOverlappingByAtLeastPointThree) {
  // 10 x 10 boxes: a shift of 5.4 across leaves 4.6 x 10 of overlap, IoU 0.299;
  // a shift of 5.3 leaves 4.7 x 10, IoU 0.307.
  const FaceDetection low = scored_face(0.6f);
  // The better box comes second in the input, so it can win only through the sort.
  const FaceDetection high = scored_face(0.9f, 55.3f);
  EXPECT_EQ(suppress_overlapping_faces({low, high}), (std::vector<FaceDetection>{high}));
  const FaceDetection beside = scored_face(0.9f, 55.4f);
  // Both stay, but the higher score now comes first.
  EXPECT_EQ(suppress_overlapping_faces({low, beside}), (std::vector<FaceDetection>{beside, low}));
  // Boxes without area have no union and never suppress; equal scores keep
  // their order.
  const FaceDetection point = scored_face(0.7f, 50, 50, 0, 0);
  // The different height makes this box distinguishable from `point`, so a reordering among equal
  // scores would show.
  const FaceDetection other = scored_face(0.7f, 50, 50, 0, 5);
  EXPECT_EQ(suppress_overlapping_faces({point, other, point}),
            (std::vector<FaceDetection>{point, other, point}));
  EXPECT_TRUE(suppress_overlapping_faces({}).empty());
}

TEST(Faces, EyeMidpoints) {
  FaceDetection with_eyes = scored_face(0.9f);
  with_eyes.eye = EyeMidpoint{3, 4};
  // A detection without eyes leaves no gap in the result, so result positions do not match input
  // positions.
  EXPECT_EQ(eye_midpoints(std::vector{scored_face(0.9f), with_eyes}),
            (std::vector<std::pair<float, float>>{{3, 4}}));
}

}  // namespace
}  // namespace vc
