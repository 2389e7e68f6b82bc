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
  return std::max(0.0f, std::min(a.high, b.high) - std::max(a.low, b.low));
}

bool boxes_match(const FaceDetection& d, const FaceDetection& r) {
  const float intersection = overlap(box_side(d.cx, d.w), box_side(r.cx, r.w)) *
                             overlap(box_side(d.cy, d.h), box_side(r.cy, r.h));
  const float union_area = d.w * d.h + r.w * r.h - intersection;
  return union_area > 0 && intersection / union_area >= 0.5f;
}

}  // namespace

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
    if (boxes_match(face, reference)) matching.push_back(face);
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

std::vector<uint64_t> non_unit_dims(std::span<const uint64_t> shape) {
  std::vector<uint64_t> dims;
  for (const uint64_t d : shape) {
    if (d != 1) dims.push_back(d);
  }
  return dims;
}

}  // namespace vc
