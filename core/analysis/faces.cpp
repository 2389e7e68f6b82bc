/*
 * Narrows face detections by score, box overlap and the presence of eyes. The lists keep the order
 * of their input, except that suppression orders by descending score. Box comparisons go through
 * intersection_over_union, so its rule for boxes without area decides in the callers too.
 */
#include "core/analysis/faces.h"

#include <algorithm>

namespace vc {
namespace {

bool is_confident(const FaceDetection& face) {
  return face.score >= kConfidentFaceScore;
}

struct Interval {
  float low = 0;
  float high = 0;
};

Interval box_side(float centre, float size) {
  const float low = centre - 0.5f * size;
  return {low, low + size};
}

float overlap(Interval a, Interval b) {
  // Apart boxes give a negative difference. Without the floor of 0, boxes apart on both axes would
  // multiply two negatives into a positive area.
  return std::max(0.0f, std::min(a.high, b.high) - std::max(a.low, b.low));
}

}  // namespace

float intersection_over_union(const FaceDetection& a, const FaceDetection& b) {
  const float intersection = overlap(box_side(a.cx, a.w), box_side(b.cx, b.w)) *
                             overlap(box_side(a.cy, a.h), box_side(b.cy, b.h));
  // Both areas contain the intersection, so it comes off once: 10 x 10 boxes shifted by 4 share 60
  // of 140, which is 0.43.
  const float union_area = a.w * a.h + b.w * b.h - intersection;
  return union_area > 0 ? intersection / union_area : 0.0f;
}

std::vector<FaceDetection> suppress_overlapping_faces(std::vector<FaceDetection> candidates) {
  std::ranges::stable_sort(
      candidates, [](const FaceDetection& a, const FaceDetection& b) { return a.score > b.score; });
  std::vector<FaceDetection> kept;
  for (const FaceDetection& candidate : candidates) {
    // Only kept boxes suppress. If A overlaps B and B overlaps C but A does not reach C, dropping
    // B leaves C in.
    const bool overlaps = std::ranges::any_of(kept, [&](const FaceDetection& k) {
      return intersection_over_union(candidate, k) >= 0.3f;
    });
    if (!overlaps) kept.push_back(candidate);
  }
  return kept;
}

// The pointers lead into the caller's storage and are valid only as long as its elements stay in
// place.
std::vector<const FaceDetection*> confident_faces(std::span<const FaceDetection> faces) {
  std::vector<const FaceDetection*> confident;
  for (const FaceDetection& face : faces) {
    if (is_confident(face)) confident.push_back(&face);
  }
  return confident;
}

std::vector<FaceDetection> single_confident_faces(
    std::span<const std::vector<FaceDetection>> frames) {
  std::vector<FaceDetection> singles;
  for (const auto& frame : frames) {
    const auto confident = confident_faces(frame);
    if (confident.size() == 1) singles.push_back(*confident.front());
  }
  return singles;
}

std::vector<FaceDetection> faces_matching_box(std::span<const FaceDetection> faces,
                                              const FaceDetection& reference) {
  std::vector<FaceDetection> matching;
  for (const FaceDetection& face : faces) {
    if (intersection_over_union(face, reference) >= 0.5f) matching.push_back(face);
  }
  return matching;
}

std::vector<std::pair<float, float>> eye_midpoints(std::span<const FaceDetection> faces) {
  std::vector<std::pair<float, float>> eyes;
  for (const FaceDetection& face : faces) {
    if (face.eye) eyes.emplace_back(face.eye->x, face.eye->y);
  }
  return eyes;
}

}  // namespace vc
