// Faces in RGBA frames. A classical detector stands behind this face: a
// sliding window over histograms of oriented gradients whose weights are built
// into its library, so the program reads no model file. It finds upright
// frontal faces from about 80 x 80 pixels of its input; profiles, strongly
// tilted heads and smaller faces less well. Callers see only these functions,
// so another detector can take its place without touching the framing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/analysis/faces.h"

namespace vc {

// Frames are brought to fit a square of this side before detection.
inline constexpr uint32_t kDetectorInputSide = 640;

// The loaded detector; its definition stays with the detector's library.
class FaceDetector;

// The process's detector, loaded on the first call (threads arriving during
// the load wait for it) and shared read-only afterwards. Null for the life of
// the process when the load failed; why is not shown.
const FaceDetector* shared_face_detector();

// The size a width x height frame (both non-zero) takes to fit the input
// square: r = min(S / W, S / H) in 32-bit floats, sides trunc(W r) and
// trunc(H r), each limited to 1..S. Smaller frames are enlarged.
struct DetectorFit {
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 0;
  bool operator==(const DetectorFit&) const = default;
};
DetectorFit fit_into_detector_input(uint32_t width, uint32_t height);

// A frame as the detector reads it: tight RGB rows, and the factor it was
// scaled by from the source.
struct DetectorPicture {
  std::vector<uint8_t> rgb;
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 0;
};

// The frame resampled to its fit, bilinearly from the pixel corners (no
// half-pixel shift); none for a zero side or fewer than W x H x 4 bytes.
std::optional<DetectorPicture> resample_for_detector(std::span<const uint8_t> rgba, uint32_t width,
                                                     uint32_t height);

// The detector's margin (its linear classifier's output, 0 at its own
// threshold) as a score in [0, 1]; a face the framing trusts scores 0.8.
float face_score_from_margin(double margin);

// The faces of a frame of any size, resampled to fit the input square first;
// boxes in the frame's pixels, by descending score, overlaps suppressed.
// Empty for a null detector, a zero side or a short buffer.
std::vector<FaceDetection> detect_in_frame(const FaceDetector* detector,
                                           std::span<const uint8_t> rgba, uint32_t width,
                                           uint32_t height);

// The faces of a frame that already fits the input square, scaled from its
// source by `scale`; boxes are divided by it. Empty for a null detector, a
// zero side, a short buffer, a frame that does not fit or a scale that is not
// positive and finite.
std::vector<FaceDetection> detect_in_scaled_frame(const FaceDetector* detector,
                                                  std::span<const uint8_t> rgba, uint32_t width,
                                                  uint32_t height, float scale);

}  // namespace vc
