// Overlay blending into a 1920x1080 NV12 frame: a two-line caption's coverage
// bitmaps (about 1000 x 200 px: outline, then fill) and a 640x360 picture.
// Goal: each under 1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/captions/blend.h"
#include "core/captions/internal/blend_rows.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

std::vector<uint8_t> grey_frame() {
  std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 3 / 2, 128);
  return frame;
}

void BM_BlendCaptionBitmapsNv12(benchmark::State& state) {
  std::vector<uint8_t> frame = grey_frame();
  // Each line: an outline bitmap and a glyph bitmap of about 1000 x 100.
  std::vector<std::vector<uint8_t>> coverage;
  std::vector<vc::CoverageBitmap> images;
  for (int line = 0; line < 2; ++line) {
    for (int layer = 0; layer < 2; ++layer) {
      const int32_t w = 1000 - 8 * layer;
      const int32_t h = 100 - 8 * layer;
      coverage.emplace_back(size_t(w) * size_t(h));
      for (size_t i = 0; i < coverage.back().size(); ++i) {
        coverage.back()[i] = static_cast<uint8_t>((i * 37) % 256);
      }
      images.push_back({coverage.back().data(), w, h, w, layer == 0 ? 0x00000000u : 0xFFFFFF00u,
                        460 + 4 * layer, 760 + 100 * line + 4 * layer});
    }
  }
  for (auto _ : state) {
    vc::blend_ass_images_nv12(frame, kWidth, kHeight, images);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_BlendCaptionBitmapsNv12)->Unit(benchmark::kMicrosecond);

// A 640x360 picture whose alpha runs through every level.
vc::PremulImage see_through_picture() {
  vc::PremulImage image{std::vector<uint8_t>(640 * 360 * 4), 640, 360, false};
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const auto alpha = static_cast<uint8_t>(i % 251);
    image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = static_cast<uint8_t>(alpha / 2);
    image.pixels[i + 3] = alpha;
  }
  return image;
}

void BM_BlendPremulImageNv12(benchmark::State& state) {
  std::vector<uint8_t> frame = grey_frame();
  const vc::PremulImage image = see_through_picture();
  for (auto _ : state) {
    vc::blend_premul_image_nv12(frame, kWidth, kHeight, image, 1200, 80);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_BlendPremulImageNv12)->Unit(benchmark::kMicrosecond);

// The same with the one-pixel-at-a-time rows the lane form is checked against.
void BM_BlendPremulImageNv12Scalar(benchmark::State& state) {
  std::vector<uint8_t> frame = grey_frame();
  const vc::PremulImage image = see_through_picture();
  for (auto _ : state) {
    vc::blend_premul_image_nv12_with(vc::RowLoop::Scalar, frame, kWidth, kHeight, image, 1200, 80);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_BlendPremulImageNv12Scalar)->Unit(benchmark::kMicrosecond);

}  // namespace
