#include "core/analysis/face_framing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vc {
namespace {

// NaN sorts last, so the order stays strict and weak.
bool before(float a, float b) {
  return a < b || (!std::isnan(a) && std::isnan(b));
}

float median(std::vector<float> values) {
  std::ranges::sort(values, before);
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}

template <class Field>
float median_of(std::span<const FaceDetection> faces, Field field) {
  std::vector<float> values;
  values.reserve(faces.size());
  for (const FaceDetection& face : faces) values.push_back(field(face));
  return median(std::move(values));
}

template <class Field>
float largest_of(std::span<const FaceDetection> faces, Field field) {
  float largest = 0;
  for (const FaceDetection& face : faces) {
    const float value = field(face);
    if (!std::isnan(value)) largest = std::max(largest, value);
  }
  return largest;
}

constexpr uint32_t kOutputWidth = 1080;

uint32_t output_height(FramePreset preset) {
  return preset == FramePreset::Vertical916 ? 1920 : 1080;
}

// round half away from zero of a clamped coordinate, as a reduced fraction.
Rational anchor_fraction(float coordinate, uint32_t extent) {
  const double value = std::isnan(coordinate) ? 0.0 : double(coordinate);
  const double clamped = std::clamp(std::round(value), 0.0, double(extent));
  return rational_reduce(static_cast<int64_t>(clamped), extent);
}

}  // namespace

FaceDetection robust_face_position(std::span<const FaceDetection> faces) {
  FaceDetection face;
  face.cx = median_of(faces, [](const FaceDetection& f) { return f.cx; });
  face.cy = median_of(faces, [](const FaceDetection& f) { return f.cy; });
  face.score = median_of(faces, [](const FaceDetection& f) { return f.score; });
  face.w = largest_of(faces, [](const FaceDetection& f) { return f.w; });
  face.h = largest_of(faces, [](const FaceDetection& f) { return f.h; });
  std::vector<float> eye_x;
  std::vector<float> eye_y;
  for (const FaceDetection& f : faces) {
    if (!f.eye) continue;
    eye_x.push_back(f.eye->x);
    eye_y.push_back(f.eye->y);
  }
  if (!eye_x.empty()) face.eye = EyeMidpoint{median(std::move(eye_x)), median(std::move(eye_y))};
  return face;
}

std::optional<FaceDetection> face_position_from_samples(
    std::span<const std::vector<FaceDetection>> samples) {
  if (samples.empty()) return std::nullopt;
  const std::vector<FaceDetection> faces = single_confident_faces(samples);
  if (2 * faces.size() < samples.size() || faces.empty()) return std::nullopt;
  const FaceDetection reference = robust_face_position(faces);
  const std::vector<FaceDetection> agreeing = faces_matching_box(faces, reference);
  if (agreeing.empty()) return std::nullopt;
  return robust_face_position(agreeing);
}

FramePositionSuggestion frame_position_from_samples(
    std::span<const std::vector<FaceDetection>> samples, std::optional<size_t> current,
    uint32_t width, uint32_t height, FramePreset preset) {
  std::optional<FaceDetection> face = face_position_from_samples(samples);
  if (!face && current && *current < samples.size()) {
    const auto confident = confident_faces(samples[*current]);
    if (confident.size() == 1) face = *confident.front();
  }
  if (!face) return {false, 0.5};
  if (width == 0 || height == 0) return {true, 0.5};
  const uint64_t tall = output_height(preset);
  if (tall * width <= uint64_t{kOutputWidth} * height) return {true, 0.5};
  uint64_t scaled = (tall * width + height / 2) / height;
  if (scaled % 2 == 1) ++scaled;
  if (scaled < kOutputWidth + 1) return {true, 0.5};
  const double p =
      (double(scaled) * double(face->cx) / double(width) - 500.0) / double(scaled - kOutputWidth);
  return {true, std::clamp(p, 0.0, 1.0)};
}

bool face_fits_zoomed_crop(uint32_t width, uint32_t height, uint32_t out_width, uint32_t out_height,
                           double position, const std::optional<CropZoom>& zoom,
                           const FaceDetection& face) {
  const CropWindow window =
      zoomed_crop_window(width, height, out_width, out_height, position, zoom);
  const double sx = double(window.scaled_width) / double(width);
  const double sy = double(window.scaled_height) / double(height);
  const double cx = face.cx;
  const double cy = face.cy;
  const double w = face.w;
  const double h = face.h;
  const double ox = window.x;
  const double oy = window.y;
  return (cx - w / 2) * sx >= ox && (cx + w / 2) * sx - ox <= double(out_width) &&
         (cy - h / 2) * sy - oy >= 0.05 * double(out_height) &&
         (cy + h / 2) * sy - oy <= double(out_height);
}

ClipZoomAssessment assess_clip_zoom(std::span<const std::vector<FaceDetection>> samples,
                                    uint32_t width, uint32_t height, double position,
                                    std::optional<FramePreset> preset) {
  const auto refuse = [](ZoomReason reason) {
    ClipZoomAssessment assessment;
    assessment.reason = reason;
    return assessment;
  };
  const std::optional<FaceDetection> face = face_position_from_samples(samples);
  if (!face) {
    const auto crowded = std::ranges::count_if(samples, [](const std::vector<FaceDetection>& f) {
      return confident_faces(f).size() >= 2;
    });
    const bool multiple = crowded >= 1 && 2 * size_t(crowded) >= samples.size();
    return refuse(multiple ? ZoomReason::MultipleFaces : ZoomReason::NoFace);
  }
  if (width == 0 || height == 0) return refuse(ZoomReason::NoFace);
  const float x = face->eye ? face->eye->x : face->cx;
  const float y = face->eye ? face->eye->y : face->cy;
  const ZoomAnchor anchor{anchor_fraction(x, width), anchor_fraction(y, height)};
  const uint32_t out_width = preset ? kOutputWidth : width;
  const uint32_t out_height = preset ? output_height(*preset) : height;
  if (!face_fits_zoomed_crop(width, height, out_width, out_height, position, std::nullopt, *face)) {
    return refuse(ZoomReason::NoRoom);
  }
  for (uint32_t p = 15; p >= 5; --p) {
    const uint32_t divisor = std::gcd(100 + p, 100u);
    const CropZoom zoom{.anchor_x = double(anchor.x.num) / double(anchor.x.den),
                        .anchor_y = double(anchor.y.num) / double(anchor.y.den),
                        .num = (100 + p) / divisor,
                        .den = 100 / divisor};
    if (face_fits_zoomed_crop(width, height, out_width, out_height, position, zoom, *face)) {
      return {.eligible = true,
              .max_percent = static_cast<uint8_t>(p),
              .anchor = anchor,
              .reason = ZoomReason::NoFace};
    }
  }
  return refuse(ZoomReason::NoRoom);
}

}  // namespace vc
