// The faces of a source over sampled times (detected in parallel and kept in
// a process-wide cache), one face standing for the speaker over them, the
// horizontal framing position of a 9:16 or 1:1 output, whether a clip zoom can
// enlarge the picture around the face and keep it in the window, and the
// caption placement that leaves the face clear.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/face_detector.h"
#include "core/analysis/faces.h"
#include "core/analysis/framing.h"
#include "core/base/file_stamp.h"
#include "core/captions/ass_layout.h"
#include "core/edit/render_plan.h"
#include "core/edit/timeline.h"
#include "core/media/crop_window.h"
#include "core/project/caption_style.h"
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

// What a scan of a source is cached under: the file as it was (path compared
// by components, size and modified time), the plan's text and the times.
struct FaceScanKey {
  std::filesystem::path path;
  FileStamp stamp;
  std::string plan_text;
  std::vector<Rational> times;
};

bool same_face_scan_key(const FaceScanKey& a, const FaceScanKey& b);

// None when the file's stamp cannot be read: such a scan is neither looked up
// nor stored.
std::optional<FaceScanKey> face_scan_key(const RenderPlan& plan, const std::filesystem::path& path,
                                         std::span<const Rational> times);

// One list per sampled time, in the times' order, and the source frame size
// (0 x 0 when no frame decoded).
struct FaceScan {
  std::vector<std::vector<FaceDetection>> faces;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FaceScan&) const = default;
};

// The decoder brings each frame straight to the detector's fit of the
// source's display size.
struct PreScaleSpec {
  DetectorFit fit;
  uint32_t source_width = 0;
  uint32_t source_height = 0;
  bool operator==(const PreScaleSpec&) const = default;
};

// None unless both display sides are known and non-zero.
std::optional<PreScaleSpec> pre_scale_spec(std::optional<uint32_t> width,
                                           std::optional<uint32_t> height);

struct FrameFaces {
  std::vector<FaceDetection> faces;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The faces of the frame shown at `time`, with the source size: the probed
// size with a spec, else the decoded frame's. A failed decode, or a time
// without a frame, gives no faces and 0 x 0.
FrameFaces detect_faces_in_frame(const FaceDetector* detector, const RenderPlan& plan,
                                 const std::filesystem::path& path, const Rational& time,
                                 const std::optional<PreScaleSpec>& spec);

// The faces at every time, through the face cache (at most 8 scans, the
// oldest dropped first). Without a detector every time gets an empty list and
// the size is 0 x 0. The frames are detected in parallel, each with its own
// decoder; the cache's lock is never held while detecting.
FaceScan detect_faces_over_range(const RenderPlan& plan, const std::filesystem::path& path,
                                 std::span<const Rational> times);

// How the output frame is made from the source: cut to the output size when
// `crop` is set, else the source frame as it is.
struct FrameSetting {
  bool crop = false;
  uint32_t out_width = 0;
  uint32_t out_height = 0;
};

struct FramingRequest {
  std::filesystem::path path;
  std::vector<Rational> times;
  double position = 0.5;  // the crop's horizontal position, 0 left, 1 right
  FrameSetting frame;
};

// The placement that leaves the speaker's face clear in the output frame;
// bottom when the samples agree on no face.
CaptionPlacement map_box_into_framed_output(std::span<const std::vector<FaceDetection>> samples,
                                            uint32_t width, uint32_t height,
                                            const FrameSetting& frame, double position,
                                            const CaptionStyle& style);

// Detects (or finds in the cache) the request's faces and places the captions.
CaptionPlacement detect_faces_for_framing(const RenderPlan& plan, const FramingRequest& request,
                                          const CaptionStyle& style);

// The same from the cache alone; none when the request has no times, no key
// or no cached scan. It never detects.
std::optional<CaptionPlacement> cached_caption_placement(const RenderPlan& plan,
                                                         const FramingRequest& request,
                                                         const CaptionStyle& style);

}  // namespace vc
