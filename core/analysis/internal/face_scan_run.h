// How detect_faces_over_range runs, so that tests and benchmarks can set the
// detector, the number of threads and count the frames decoded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/analysis/face_framing.h"

namespace vc {

struct FaceScanRun {
  const FaceDetector* (*detector)() = &shared_face_detector;  // called after a cache miss
  size_t threads = 0;                                         // 0: one per processor
  std::atomic<uint64_t>* decodes = nullptr;  // counts the frames decoded, when given
};

FaceScan detect_faces_over_range(const RenderPlan& plan, const std::filesystem::path& path,
                                 std::span<const Rational> times, const FaceScanRun& run);

}  // namespace vc
