// One face standing for the speaker over the sampled frames of a range, the
// horizontal framing position of a 9:16 or 1:1 output, and whether a clip
// zoom can enlarge the picture around the face and keep it in the window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/analysis/faces.h"
#include "core/analysis/framing.h"
#include "core/edit/timeline.h"
#include "core/media/crop_window.h"
#include "core/project/settings.h"

namespace vc {

// The faces summarised field by field: medians of the box centres, the score
// and the eye midpoints (of the faces that have one); maxima of the box sizes,
// from 0 and skipping NaN. `faces` is not empty.
FaceDetection robust_face_position(std::span<const FaceDetection> faces);

// None when fewer than half of the frames show exactly one confident face, or
// when no face agrees with their consensus box.
std::optional<FaceDetection> face_position_from_samples(
    std::span<const std::vector<FaceDetection>> samples);

struct FramePositionSuggestion {
  bool face_detected = false;
  double position = 0.5;  // 0 left, 1 right
  bool operator==(const FramePositionSuggestion&) const = default;
};

// The framing that puts the face 500 px from the left of the 1080-px output;
// without a consensus face, the current sample's single confident face.
FramePositionSuggestion frame_position_from_samples(
    std::span<const std::vector<FaceDetection>> samples, std::optional<size_t> current,
    uint32_t width, uint32_t height, FramePreset preset);

// Whether the face box lies inside the (zoomed) output window, its top at
// least 5 % of the output height below the window's top.
bool face_fits_zoomed_crop(uint32_t width, uint32_t height, uint32_t out_width, uint32_t out_height,
                           double position, const std::optional<CropZoom>& zoom,
                           const FaceDetection& face);

struct ClipZoomAssessment {
  bool eligible = false;
  uint8_t max_percent = 0;                 // 5..15 when eligible
  ZoomAnchor anchor{};                     // when eligible
  ZoomReason reason = ZoomReason::NoFace;  // when not
  bool operator==(const ClipZoomAssessment&) const = default;
};

ClipZoomAssessment assess_clip_zoom(std::span<const std::vector<FaceDetection>> samples,
                                    uint32_t width, uint32_t height, double position,
                                    std::optional<FramePreset> preset);

}  // namespace vc
