// The only unit that sees dlib: its frontal face detector is a large template
// library, so no other unit pays its compile time.
#include "core/analysis/face_detector.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace vc {

class FaceDetector {
 public:
  dlib::frontal_face_detector detector;
};

namespace {

// Chosen on the test portraits: the picture is not upsampled. Without it a
// 640 x 360 frame takes about 20 to 40 ms and the portrait's face at 73 px
// still scores a margin of 0.6 or more; one step up finds faces down to about
// 40 px but takes four times as long and reports clothing at margins up to
// 0.12. Candidates below the detector's own threshold (margin 0) are dropped.
constexpr double kMarginThreshold = 0.0;

// Margin to score, linear between the knots and held beyond the ends. A
// detection at the threshold scores 0.5, below a face the framing trusts;
// the portrait's face at every size tried scores a margin of 0.6 to 1.5.
struct ScoreKnot {
  double margin;
  double score;
};
constexpr std::array<ScoreKnot, 4> kScoreKnots = {
    {{-1.0, 0.0}, {0.0, 0.5}, {0.4, 0.8}, {1.5, 1.0}}};

std::expected<std::unique_ptr<FaceDetector>, std::string> load_face_detector() {
  try {
    return std::make_unique<FaceDetector>(FaceDetector{dlib::get_frontal_face_detector()});
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

bool holds_frame(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  return width != 0 && height != 0 && rgba.size() / 4 / width >= height;
}

// The bilinear taps of one axis: for each target index, the two source
// indices and the weight of the second.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> second;
  std::vector<float> weight;
};

Taps axis_taps(uint32_t target, uint32_t source, float scale) {
  Taps taps;
  for (uint32_t i = 0; i < target; ++i) {
    const float s = static_cast<float>(i) / scale;
    const uint32_t a = std::min(static_cast<uint32_t>(std::floor(s)), source - 1);
    taps.first.push_back(a);
    taps.second.push_back(std::min(a + 1, source - 1));
    taps.weight.push_back(std::clamp(s - static_cast<float>(a), 0.0f, 1.0f));
  }
  return taps;
}

DetectorPicture copy_rgb(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                         float scale) {
  DetectorPicture picture{{}, width, height, scale};
  const size_t pixels = size_t{width} * height;
  picture.rgb.resize(pixels * 3);
  for (size_t p = 0; p < pixels; ++p) {
    std::copy_n(rgba.data() + 4 * p, 3, picture.rgb.data() + 3 * p);
  }
  return picture;
}

std::vector<FaceDetection> detect_picture(const FaceDetector& loaded,
                                          const DetectorPicture& picture) {
  try {
    dlib::array2d<dlib::rgb_pixel> image(picture.height, picture.width);
    const uint8_t* rgb = picture.rgb.data();
    for (long y = 0; y < image.nr(); ++y) {
      for (long x = 0; x < image.nc(); ++x, rgb += 3) image[y][x] = {rgb[0], rgb[1], rgb[2]};
    }
    // Running the detector changes its scanning state, so each call runs a
    // copy of the shared one; the copy costs about 0.1 ms.
    dlib::frontal_face_detector detector = loaded.detector;
    std::vector<dlib::rect_detection> found;
    detector(image, found, kMarginThreshold);
    std::vector<FaceDetection> candidates;
    for (const dlib::rect_detection& detection : found) {
      const dlib::rectangle& box = detection.rect;
      candidates.push_back(
          {.eye = std::nullopt,
           .cx = static_cast<float>(box.left() + box.right() + 1) / 2 / picture.scale,
           .cy = static_cast<float>(box.top() + box.bottom() + 1) / 2 / picture.scale,
           .w = static_cast<float>(box.width()) / picture.scale,
           .h = static_cast<float>(box.height()) / picture.scale,
           .score = face_score_from_margin(detection.detection_confidence)});
    }
    return suppress_overlapping_faces(std::move(candidates));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

const FaceDetector* shared_face_detector() {
  static std::once_flag once;
  static std::unique_ptr<FaceDetector> held;
  std::call_once(once, [] {
    auto loaded = load_face_detector();
    if (loaded) held = std::move(*loaded);
  });
  return held.get();
}

DetectorFit fit_into_detector_input(uint32_t width, uint32_t height) {
  const float side = static_cast<float>(kDetectorInputSide);
  const float scale = std::min(side / static_cast<float>(width), side / static_cast<float>(height));
  const auto fitted = [&](uint32_t extent) {
    const float scaled = std::trunc(static_cast<float>(extent) * scale);
    return static_cast<uint32_t>(std::clamp(scaled, 1.0f, side));
  };
  return {fitted(width), fitted(height), scale};
}

std::optional<DetectorPicture> resample_for_detector(std::span<const uint8_t> rgba, uint32_t width,
                                                     uint32_t height) {
  if (!holds_frame(rgba, width, height)) return std::nullopt;
  const DetectorFit fit = fit_into_detector_input(width, height);
  const Taps across = axis_taps(fit.width, width, fit.scale);
  const Taps down = axis_taps(fit.height, height, fit.scale);
  DetectorPicture picture{std::vector<uint8_t>(size_t{fit.width} * fit.height * 3), fit.width,
                          fit.height, fit.scale};
  const auto at = [&](uint32_t x, uint32_t y, int c) {
    return static_cast<float>(rgba[(size_t{y} * width + x) * 4 + static_cast<size_t>(c)]);
  };
  uint8_t* out = picture.rgb.data();
  for (uint32_t y = 0; y < fit.height; ++y) {
    const uint32_t y0 = down.first[y];
    const uint32_t y1 = down.second[y];
    const float fy = down.weight[y];
    for (uint32_t x = 0; x < fit.width; ++x) {
      const uint32_t x0 = across.first[x];
      const uint32_t x1 = across.second[x];
      const float fx = across.weight[x];
      for (int c = 0; c < 3; ++c) {
        const float value = (at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx) * (1 - fy) +
                            (at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx) * fy;
        *out++ = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
  return picture;
}

float face_score_from_margin(double margin) {
  if (!(margin > kScoreKnots.front().margin)) return static_cast<float>(kScoreKnots.front().score);
  for (size_t k = 1; k < kScoreKnots.size(); ++k) {
    const ScoreKnot& low = kScoreKnots[k - 1];
    const ScoreKnot& high = kScoreKnots[k];
    if (margin <= high.margin) {
      const double t = (margin - low.margin) / (high.margin - low.margin);
      return static_cast<float>(low.score + t * (high.score - low.score));
    }
  }
  return static_cast<float>(kScoreKnots.back().score);
}

std::vector<FaceDetection> detect_in_frame(const FaceDetector* detector,
                                           std::span<const uint8_t> rgba, uint32_t width,
                                           uint32_t height) {
  if (detector == nullptr) return {};
  const std::optional<DetectorPicture> picture = resample_for_detector(rgba, width, height);
  if (!picture) return {};
  return detect_picture(*detector, *picture);
}

std::vector<FaceDetection> detect_in_scaled_frame(const FaceDetector* detector,
                                                  std::span<const uint8_t> rgba, uint32_t width,
                                                  uint32_t height, float scale) {
  if (detector == nullptr || !holds_frame(rgba, width, height)) return {};
  if (width > kDetectorInputSide || height > kDetectorInputSide) return {};
  if (!(scale > 0) || !std::isfinite(scale)) return {};
  return detect_picture(*detector, copy_rgb(rgba, width, height, scale));
}

}  // namespace vc
