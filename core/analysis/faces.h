// Face detections of sampled frames and the lists built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vc {

// A detector's score at or above which a face counts.
inline constexpr float kConfidentFaceScore = 0.8f;

struct EyeMidpoint {
  float x = 0;
  float y = 0;
  bool operator==(const EyeMidpoint&) const = default;
};

// One detected face in source pixels: the mean of the first two landmarks
// (absent when the detector gave none), the box centre and size, the score.
struct FaceDetection {
  std::optional<EyeMidpoint> eye;
  float cx = 0;
  float cy = 0;
  float w = 0;
  float h = 0;
  float score = 0;
  bool operator==(const FaceDetection&) const = default;
};

// The detections of one frame with a confident score, in order.
std::vector<const FaceDetection*> confident_faces(std::span<const FaceDetection> faces);

// Per frame, its only confident detection; a frame with none or several is
// skipped.
std::vector<FaceDetection> single_confident_faces(
    std::span<const std::vector<FaceDetection>> frames);

// The overlap of two boxes over their union; 0 when the union has no area.
float intersection_over_union(const FaceDetection& a, const FaceDetection& b);

// Non-maximum suppression: the candidates by descending score (ties keep their
// order), each dropped when it overlaps an already kept box with an
// intersection over union of at least 0.3.
std::vector<FaceDetection> suppress_overlapping_faces(std::vector<FaceDetection> candidates);

// The detections whose box meets the reference's with an intersection over
// union of at least 0.5.
std::vector<FaceDetection> faces_matching_box(std::span<const FaceDetection> faces,
                                              const FaceDetection& reference);

// The eye midpoints of the detections that have one.
std::vector<std::pair<float, float>> eye_midpoints(std::span<const FaceDetection> faces);

}  // namespace vc
