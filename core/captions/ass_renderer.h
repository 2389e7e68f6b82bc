// libass started for one frame size with one in-memory ASS script and only the
// embedded fonts, and the burn of its images into NV12 and RGBA frames. A
// renderer belongs to the one thread that renders with it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/captions/ass_layout.h"
#include "core/captions/blend.h"
#include "core/captions/caption_timing.h"
#include "core/project/caption_style.h"

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace vc {

// Owns the library, renderer and track handles; released track first, then
// renderer, then library.
class AssRenderer {
 public:
  AssRenderer(AssRenderer&& other) noexcept;
  AssRenderer& operator=(AssRenderer&& other) noexcept;
  AssRenderer(const AssRenderer&) = delete;
  AssRenderer& operator=(const AssRenderer&) = delete;
  ~AssRenderer();

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // The coverage bitmaps on screen at the time, in drawing order; borrowed
  // until the next call.
  std::span<const CoverageBitmap> render(int64_t time_ms);

 private:
  friend std::expected<AssRenderer, std::string> open_ass_renderer(uint32_t, uint32_t, std::string);
  AssRenderer(ass_library* library, ass_renderer* renderer, ass_track* track, uint32_t width,
              uint32_t height);
  void release();

  ass_library* library_ = nullptr;
  ass_renderer* renderer_ = nullptr;
  ass_track* track_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<CoverageBitmap> images_;
};

// Fails with "ass_library_init returned null", "ass_renderer_init returned
// null" or "ass_read_memory rejected the script", releasing what it made.
[[nodiscard]] std::expected<AssRenderer, std::string> open_ass_renderer(uint32_t width,
                                                                        uint32_t height,
                                                                        std::string script);

// How a routine that starts renderers starts them: open_ass_renderer, or a
// test's stand-in.
using AssOpener = std::expected<AssRenderer, std::string> (*)(uint32_t width, uint32_t height,
                                                              std::string script);

// The captions' burn-in script, laid out for a width x height frame at the
// placement, in a renderer of that size. A zero side fails with "degenerate
// output geometry WxH".
[[nodiscard]] std::expected<AssRenderer, std::string> open_burn_in_renderer(
    uint32_t width, uint32_t height, CaptionPlacement placement, const CaptionStyle& style,
    std::span<const TimedCaption> captions, AssOpener open = open_ass_renderer);

// For tests: a function told of each renderer as it releases its libass
// objects, on the releasing thread (none: nothing is told).
using AssReleaseHook = void (*)(const AssRenderer& renderer);
void set_ass_release_hook(AssReleaseHook hook);

// The events on screen at time_ms blended into a frame of the renderer's size.
void burn_captions_into_nv12(AssRenderer& renderer, std::span<uint8_t> frame, int64_t time_ms);
void burn_captions_into_rgba(AssRenderer& renderer, std::span<uint8_t> frame, int64_t time_ms);

// The renderer's canvas placed with its top-left corner at (x, y) of a larger
// RGBA frame.
void blend_caption_images(AssRenderer& renderer, std::span<uint8_t> frame, uint32_t frame_width,
                          uint32_t frame_height, uint32_t x, uint32_t y, int64_t time_ms);

}  // namespace vc
