/*
 * Turns sampled times of a source into faces, and faces into framing decisions. A scan looks for
 * its key in a process-wide cache; on a miss it probes the file once, decodes and detects the
 * times in parallel, and stores the result. Framing position, clip zoom and caption placement each
 * start from face_position_from_samples, which reduces the lists per frame to one face or none,
 * and then work out where that face lands in the output. They take plain lists and sizes, so a
 * cached scan serves them as well as a new one. The cache is guarded by its own mutex, held just
 * for a lookup or an insertion.
 */
#include "core/analysis/face_framing.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>

#include "core/analysis/internal/face_scan_run.h"
#include "core/base/path_compare.h"
#include "core/base/poison_mutex.h"
#include "core/media/data_parallel.h"
#include "core/media/frame_at_time.h"
#include "core/media/media_probe.h"
#include "core/project/render_plan_document.h"

namespace vc {
namespace {

// NaN sorts last, so the order stays strict and weak.
bool before(float a, float b) {
  return a < b || (!std::isnan(a) && std::isnan(b));
}

// Needs at least one value, since with none the index n / 2 - 1 would wrap. NaN values count
// towards n and sit at the high end: {1, 2, NaN} gives 2, while {1, NaN} gives NaN.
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

// Both output shapes are 1080 wide; the preset changes the height alone.
constexpr uint32_t kOutputWidth = 1080;

uint32_t output_height(FramePreset preset) {
  return preset == FramePreset::Vertical916 ? 1920 : 1080;
}

// round half away from zero of a clamped coordinate, as a reduced fraction.
Rational anchor_fraction(float coordinate, uint32_t extent) {
  // NaN passes through clamp unchanged and has no defined conversion to an integer, so it becomes
  // 0 first.
  const double value = std::isnan(coordinate) ? 0.0 : double(coordinate);
  const double clamped = std::clamp(std::round(value), 0.0, double(extent));
  // 960 of 1920 becomes 1/2, and a coordinate beyond the right edge becomes 1/1. The extent is the
  // denominator and must not be zero.
  return rational_reduce(static_cast<int64_t>(clamped), extent);
}

// Counted in scans, not bytes or files: the same file scanned at other times or under another plan
// takes a further place.
constexpr size_t kFaceCacheCapacity = 8;

struct FaceCacheEntry {
  FaceScanKey key;
  FaceScan scan;
};

PoisonMutex<std::deque<FaceCacheEntry>>& face_cache() {
  // Built by the first caller, with the language making other threads wait for that, and then
  // shared by the whole process.
  static PoisonMutex<std::deque<FaceCacheEntry>> cache{"face cache mutex poisoned"};
  return cache;
}

std::optional<FaceScan> cached_scan(const FaceScanKey& key) {
  const auto entries = face_cache().lock();
  for (const FaceCacheEntry& entry : *entries) {
    // Returns a copy made under the lock, so a later eviction cannot touch the caller's scan. A
    // hit does not move the entry: age counts from storing, not from last use.
    if (same_face_scan_key(entry.key, key)) return entry.scan;
  }
  return std::nullopt;
}

// The entry is put together before the lock is taken, which keeps the locked part short. Keys
// already present are not looked for: two callers missing on the same key at once both store a
// scan, and lookups then return the older one.
void store_scan(FaceScanKey key, FaceScan scan) {
  FaceCacheEntry entry{std::move(key), std::move(scan)};
  const auto entries = face_cache().lock();
  entries->push_back(std::move(entry));
  while (entries->size() > kFaceCacheCapacity) entries->pop_front();
}

FrameFaces detect_frame(const FaceDetector* detector, const RenderPlan& plan,
                        const std::filesystem::path& path, const Rational& time,
                        const std::optional<PreScaleSpec>& spec, std::atomic<uint64_t>* decodes) {
  VideoDecodeOptions options;
  if (spec) options.size = VideoSize{spec->fit.width, spec->fit.height};
  // Counted before the decode, so a failed attempt counts too.
  if (decodes != nullptr) decodes->fetch_add(1);
  const auto decoded = decode_frames_at_times(path, plan, time, options);
  // The outer check is for a decode that failed, the inner one for a time at which no frame is
  // shown.
  if (!decoded || !*decoded) return {};
  const ConvertedFrame& frame = **decoded;
  // With a spec the frame arrives already at the fit, for example 640 x 360 for a 1920 x 1080
  // source. The boxes are divided by the fit's scale, so the size reported beside them must be the
  // source's and not the decoded frame's.
  if (spec) {
    return {
        detect_in_scaled_frame(detector, frame.pixels, frame.width, frame.height, spec->fit.scale),
        spec->source_width, spec->source_height};
  }
  return {detect_in_frame(detector, frame.pixels, frame.width, frame.height), frame.width,
          frame.height};
}

std::optional<PreScaleSpec> probed_pre_scale_spec(const std::filesystem::path& path) {
  const auto probe = open_media_input(path);
  // Having no spec does not end the scan: detect_frame then decodes at the frame's own size and
  // leaves the resampling to detect_in_frame.
  if (!probe || !probe->has_video) return std::nullopt;
  return pre_scale_spec(probe->width, probe->height);
}

FaceScan scan_frames(const FaceDetector* detector, const RenderPlan& plan,
                     const std::filesystem::path& path, std::span<const Rational> times,
                     const FaceScanRun& run) {
  // Answers before the file is probed or decoded, and still with one list per time, so callers can
  // match lists to times.
  if (detector == nullptr) return {std::vector<std::vector<FaceDetection>>(times.size()), 0, 0};
  const std::optional<PreScaleSpec> spec = probed_pre_scale_spec(path);
  // Every index has its slot before the threads start. Each task writes its own slot, so no lock
  // is needed and the order of the results does not depend on which thread finishes first.
  std::vector<FrameFaces> frames(times.size());
  parallel_for_each_index(
      times.size(),
      [&](size_t i) {
        frames[i] = detect_frame(detector, plan, path, times[i], spec, run.decodes);
      },
      run.threads);
  FaceScan scan;
  for (FrameFaces& frame : frames) {
    // Failed frames carry 0 x 0, so the size comes from the first frame that decoded; sizes of
    // later frames are not compared with it.
    if (scan.width == 0 && frame.width != 0) {
      scan.width = frame.width;
      scan.height = frame.height;
    }
    scan.faces.push_back(std::move(frame.faces));
  }
  return scan;
}

// The face in output pixels when the output is cut from the scaled source,
// else as it is.
FaceRect face_in_output(const FaceDetection& face, uint32_t width, uint32_t height,
                        const FrameSetting& frame, double position) {
  if (!frame.crop || width == 0 || height == 0) return FaceRect{face.cx, face.cy, face.w, face.h};
  const CropWindow window =
      crop_window_at_position(width, height, frame.out_width, frame.out_height, position);
  // The two factors differ slightly because the scaled sides are whole pixels: 1920 x 1080 scaled
  // to 3414 x 1920 gives 1.7781 across and 1.7778 down. A face at x 1800 moves to 3200.6, and a
  // window starting at 2334 puts it at 866.6. Nothing is clamped, so a face outside the window
  // gets coordinates outside the output.
  const float sx = static_cast<float>(window.scaled_width) / static_cast<float>(width);
  const float sy = static_cast<float>(window.scaled_height) / static_cast<float>(height);
  return FaceRect{face.cx * sx - static_cast<float>(window.x),
                  face.cy * sy - static_cast<float>(window.y), face.w * sx, face.h * sy};
}

}  // namespace

// Each field is summarised by itself, so the result need not equal any one detected face. Medians
// keep a stray position from pulling the centre, while the largest width and height make the box
// cover the face at its biggest, which the fit check and the caption placement then have to
// respect.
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
    // Both coordinates are added together, so the two lists have equal length and one emptiness
    // check below covers both.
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
  // Doubling the count avoids halving an odd one: 2 of 4 frames pass (4 < 4 is false), 1 of 3 does
  // not (2 < 3).
  if (2 * faces.size() < samples.size() || faces.empty()) return std::nullopt;
  const FaceDetection reference = robust_face_position(faces);
  // The first summary serves just to find outliers. With centres at 100, 100, 100 and 800 the
  // median is 100 and the face at 800 drops out; summarising again keeps its size out of the
  // maxima.
  const std::vector<FaceDetection> agreeing = faces_matching_box(faces, reference);
  if (agreeing.empty()) return std::nullopt;
  return robust_face_position(agreeing);
}

FramePositionSuggestion frame_position_from_samples(
    std::span<const std::vector<FaceDetection>> samples, std::optional<size_t> current,
    uint32_t width, uint32_t height, FramePreset preset) {
  std::optional<FaceDetection> face = face_position_from_samples(samples);
  // The index is checked against the samples, so one out of range simply gives no fallback.
  if (!face && current && *current < samples.size()) {
    const auto confident = confident_faces(samples[*current]);
    if (confident.size() == 1) face = *confident.front();
  }
  if (!face) return {false, 0.5};
  if (width == 0 || height == 0) return {true, 0.5};
  const uint64_t tall = output_height(preset);
  // A source no wider in shape than the output leaves nothing to cut at the sides, so every
  // position would look the same and the middle is returned. The products are 64-bit to hold large
  // sides.
  if (tall * width <= uint64_t{kOutputWidth} * height) return {true, 0.5};
  // The source's width once its height is scaled to the output's, rounded to nearest and then up
  // to an even number. For 1920 x 1080 and a height of 1920 this is 3413, made 3414.
  uint64_t scaled = (tall * width + height / 2) / height;
  if (scaled % 2 == 1) ++scaled;
  // Rounding can still end at exactly 1080, as for 4001 x 4000 in a square; the division below
  // would then be by zero.
  if (scaled < kOutputWidth + 1) return {true, 0.5};
  // Solves for the window start that leaves the face at 500, as a share of the free width. With
  // the face at 960 of 1920 and a scaled width of 3414 it is (1707 - 500) / (3414 - 1080) = 0.517.
  // A face near an edge gives a value outside 0..1, which the clamp turns into the nearest
  // possible window.
  const double p =
      (double(scaled) * double(face->cx) / double(width) - 500.0) / double(scaled - kOutputWidth);
  return {true, std::clamp(p, 0.0, 1.0)};
}

// Both source sides must be non-zero because they divide here; assess_clip_zoom refuses such sizes
// before it calls.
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
  // The box is compared in output pixels after the scaling. A NaN in the centre or size makes a
  // comparison false, so such a face does not fit. For an output 1080 high the top margin is 54
  // pixels.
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
    // Two confident faces in at least half the frames name the cause: 3 of 5 does (6 >= 5), 2 of 5
    // does not. Without the test for at least one, an empty list of samples would pass as 0 >= 0.
    const bool multiple = crowded >= 1 && 2 * size_t(crowded) >= samples.size();
    return refuse(multiple ? ZoomReason::MultipleFaces : ZoomReason::NoFace);
  }
  if (width == 0 || height == 0) return refuse(ZoomReason::NoFace);
  const float x = face->eye ? face->eye->x : face->cx;
  const float y = face->eye ? face->eye->y : face->cy;
  const ZoomAnchor anchor{anchor_fraction(x, width), anchor_fraction(y, height)};
  const uint32_t out_width = preset ? kOutputWidth : width;
  const uint32_t out_height = preset ? output_height(*preset) : height;
  // Checked without a zoom first, so a face that the plain crop already cuts is refused before any
  // percentage is tried.
  if (!face_fits_zoomed_crop(width, height, out_width, out_height, position, std::nullopt, *face)) {
    return refuse(ZoomReason::NoRoom);
  }
  // Runs from the largest zoom down, so the first that fits is the maximum. The anchor stays the
  // same throughout; only the factor changes.
  for (uint32_t p = 15; p >= 5; --p) {
    // Reduces the factor to lowest terms: 15 % is 115/100, the divisor is 5 and the zoom is 23/20.
    const uint32_t divisor = std::gcd(100 + p, 100u);
    const CropZoom zoom{.anchor_x = double(anchor.x.num) / double(anchor.x.den),
                        .anchor_y = double(anchor.y.num) / double(anchor.y.den),
                        .num = (100 + p) / divisor,
                        .den = 100 / divisor};
    if (face_fits_zoomed_crop(width, height, out_width, out_height, position, zoom, *face)) {
      // The reason has no meaning in an eligible result; it keeps its default so that equal
      // assessments compare equal.
      return {.eligible = true,
              .max_percent = static_cast<uint8_t>(p),
              .anchor = anchor,
              .reason = ZoomReason::NoFace};
    }
  }
  return refuse(ZoomReason::NoRoom);
}

bool same_face_scan_key(const FaceScanKey& a, const FaceScanKey& b) {
  return a.stamp == b.stamp && a.plan_text == b.plan_text && a.times == b.times &&
         same_path(a.path, b.path);
}

std::optional<FaceScanKey> face_scan_key(const RenderPlan& plan, const std::filesystem::path& path,
                                         std::span<const Rational> times) {
  const std::optional<FileStamp> stamp = read_file_stamp(path);
  if (!stamp) return std::nullopt;
  FaceScanKey key{path, *stamp, {}, std::vector<Rational>(times.begin(), times.end())};
  // The plan is kept as text, so two plans with the same content share a scan even when they are
  // different objects.
  serialize_render_plan(plan, key.plan_text);
  return key;
}

std::optional<PreScaleSpec> pre_scale_spec(std::optional<uint32_t> width,
                                           std::optional<uint32_t> height) {
  if (width.value_or(0) == 0 || height.value_or(0) == 0) return std::nullopt;
  return PreScaleSpec{fit_into_detector_input(*width, *height), *width, *height};
}

FrameFaces detect_faces_in_frame(const FaceDetector* detector, const RenderPlan& plan,
                                 const std::filesystem::path& path, const Rational& time,
                                 const std::optional<PreScaleSpec>& spec) {
  return detect_frame(detector, plan, path, time, spec, nullptr);
}

FaceScan detect_faces_over_range(const RenderPlan& plan, const std::filesystem::path& path,
                                 std::span<const Rational> times, const FaceScanRun& run) {
  // Leaves before the key is made, so an empty request neither reads the file's stamp nor takes a
  // place in the cache.
  if (times.empty()) return {};
  // The stamp is read before the frames. If the file changes during the scan, the result stays
  // under the old stamp and a lookup with the new one misses it.
  std::optional<FaceScanKey> key = face_scan_key(plan, path, times);
  if (key) {
    if (std::optional<FaceScan> cached = cached_scan(*key)) return std::move(*cached);
  }
  // The detector is asked for on a miss, after the cache has been tried, so a cached answer does
  // without it.
  FaceScan scan = scan_frames(run.detector(), plan, path, times, run);
  // The cache gets a copy, and the caller keeps its own. Empty lists from failed decodes or a null
  // detector are stored like any other result.
  if (key) store_scan(std::move(*key), scan);
  return scan;
}

FaceScan detect_faces_over_range(const RenderPlan& plan, const std::filesystem::path& path,
                                 std::span<const Rational> times) {
  return detect_faces_over_range(plan, path, times, FaceScanRun{});
}

CaptionPlacement map_box_into_framed_output(std::span<const std::vector<FaceDetection>> samples,
                                            uint32_t width, uint32_t height,
                                            const FrameSetting& frame, double position,
                                            const CaptionStyle& style) {
  const std::optional<FaceDetection> face = face_position_from_samples(samples);
  if (!face) return CaptionPlacement::Bottom;
  // The face and the frame size must be in the same pixels: output pixels with a crop, source
  // pixels without one.
  return caption_band_for_frame(face_in_output(*face, width, height, frame, position),
                                frame.crop ? frame.out_width : width,
                                frame.crop ? frame.out_height : height, style);
}

// The position and frame setting are not part of the scan's key, so moving the crop or changing
// the shape places the captions anew from the same cached faces.
CaptionPlacement detect_faces_for_framing(const RenderPlan& plan, const FramingRequest& request,
                                          const CaptionStyle& style) {
  const FaceScan scan = detect_faces_over_range(plan, request.path, request.times);
  return map_box_into_framed_output(scan.faces, scan.width, scan.height, request.frame,
                                    request.position, style);
}

std::optional<CaptionPlacement> cached_caption_placement(const RenderPlan& plan,
                                                         const FramingRequest& request,
                                                         const CaptionStyle& style) {
  if (request.times.empty()) return std::nullopt;
  // The key is built exactly as the detecting path builds it, which is why a scan stored there is
  // found here. It still reads the file's stamp, so a changed file gives no answer.
  const std::optional<FaceScanKey> key = face_scan_key(plan, request.path, request.times);
  if (!key) return std::nullopt;
  const std::optional<FaceScan> scan = cached_scan(*key);
  if (!scan) return std::nullopt;
  return map_box_into_framed_output(scan->faces, scan->width, scan->height, request.frame,
                                    request.position, style);
}

}  // namespace vc
