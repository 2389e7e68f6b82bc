/*
 * Runs libass for one canvas size and hands its glyph bitmaps to the NV12 and RGBA blend routines.
 * The opening path starts the library, adds the embedded fonts, configures a renderer and parses
 * the script, in that order, and wraps the three handles in one owning object. Each burn then asks
 * that object for the images at a time and passes them straight to a blend call, because the
 * bitmaps stay in libass's memory. The handles travel by move, and a null library handle marks an
 * object that has nothing left to release.
 */
#include "core/captions/ass_renderer.h"

extern "C" {
#include <ass/ass.h>
}
#include <fmt/format.h>

#include <atomic>
#include <cstdarg>
#include <utility>

#include "core/captions/ass_script.h"
#include "core/captions/caption_fonts.h"

namespace vc {
namespace {

// libass's messages are not ours to print.
void drop_message(int, const char*, va_list, void*) {}

// Drawn when a script names a family that the loaded fonts do not contain.
constexpr const char* kDefaultFamily = "Montserrat";

// Atomic because the hook may be set on one thread while a renderer is released on another.
std::atomic<AssReleaseHook> release_hook{nullptr};

}  // namespace

AssRenderer::AssRenderer(ass_library* library, ass_renderer* renderer, ass_track* track,
                         uint32_t width, uint32_t height)
    : library_(library), renderer_(renderer), track_(track), width_(width), height_(height) {
  // render() clears this vector but keeps its capacity, so frames of up to eight images need no
  // allocation here.
  images_.reserve(8);
}

// The source's handles become null, so its destructor returns early from release() and the libass
// objects are freed once, by the new owner.
AssRenderer::AssRenderer(AssRenderer&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      renderer_(std::exchange(other.renderer_, nullptr)),
      track_(std::exchange(other.track_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      images_(std::move(other.images_)) {}

AssRenderer& AssRenderer::operator=(AssRenderer&& other) noexcept {
  if (this != &other) {
    // The handles held so far must go before they are overwritten, or they would leak; the self
    // check above keeps this from freeing the very handles about to be taken.
    release();
    library_ = std::exchange(other.library_, nullptr);
    renderer_ = std::exchange(other.renderer_, nullptr);
    track_ = std::exchange(other.track_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    images_ = std::move(other.images_);
  }
  return *this;
}

AssRenderer::~AssRenderer() {
  release();
}

void AssRenderer::release() {
  if (library_ == nullptr) return;
  // Called before anything is freed, so the hook sees a renderer whose handles are still intact.
  // Moved-from objects returned above and are not reported.
  if (const AssReleaseHook hook = release_hook.load()) hook(*this);
  if (track_ != nullptr) ass_free_track(std::exchange(track_, nullptr));
  if (renderer_ != nullptr) ass_renderer_done(std::exchange(renderer_, nullptr));
  if (library_ != nullptr) ass_library_done(std::exchange(library_, nullptr));
}

std::span<const CoverageBitmap> AssRenderer::render(int64_t time_ms) {
  images_.clear();
  int changed = 0;  // every call blends, changed or not
  for (const ASS_Image* image = ass_render_frame(renderer_, track_, time_ms, &changed);
       image != nullptr; image = image->next) {
    // An image without pixels, or with rows shorter than its width, is left out, so the blenders
    // can count on w readable bytes in each row.
    if (image->w <= 0 || image->h <= 0 || image->stride < image->w || image->bitmap == nullptr) {
      continue;
    }
    images_.push_back({image->bitmap, image->w, image->h, image->stride, image->color, image->dst_x,
                       image->dst_y});
  }
  return images_;
}

std::expected<AssRenderer, std::string> open_ass_renderer(uint32_t width, uint32_t height,
                                                          std::string script) {
  ASS_Library* library = ass_library_init();
  if (library == nullptr) return std::unexpected(std::string("ass_library_init returned null"));
  ass_set_message_cb(library, drop_message, nullptr);
  // The fonts have to be in the library before ass_set_fonts sets up the renderer's font lookup
  // below.
  for (const EmbeddedFont& font : embedded_caption_fonts()) {
    const std::string name(font.file_name);
    ass_add_font(library, name.c_str(), reinterpret_cast<const char*>(font.bytes.data()),
                 static_cast<int>(font.bytes.size()));
  }
  ASS_Renderer* renderer = ass_renderer_init(library);
  if (renderer == nullptr) {
    // No AssRenderer owns the handles yet, so each failure from here on frees by hand what was
    // made, in the reverse order of creation.
    ass_library_done(library);
    return std::unexpected(std::string("ass_renderer_init returned null"));
  }
  // Frame and storage size are the same, since the script is drawn at the size of the canvas with
  // no scaling of the picture.
  ass_set_frame_size(renderer, static_cast<int>(width), static_cast<int>(height));
  ass_set_storage_size(renderer, static_cast<int>(width), static_cast<int>(height));
  // With no font provider, libass looks at the added fonts alone and not at those installed on the
  // system, so the output does not depend on the machine.
  ass_set_fonts(renderer, nullptr, kDefaultFamily, ASS_FONTPROVIDER_NONE, nullptr, 1);
  ASS_Track* track = ass_read_memory(library, script.data(), script.size(), nullptr);
  if (track == nullptr) {
    ass_renderer_done(renderer);
    ass_library_done(library);
    return std::unexpected(std::string("ass_read_memory rejected the script"));
  }
  // The temporary is moved into the expected; its emptied handles keep its destructor from freeing
  // what the caller receives.
  return AssRenderer(library, renderer, track, width, height);
}

std::expected<AssRenderer, std::string> open_burn_in_renderer(
    uint32_t width, uint32_t height, CaptionPlacement placement, const CaptionStyle& style,
    std::span<const TimedCaption> captions, AssOpener open) {
  // Checked before the layout is computed and before the opener is called, so a zero side starts
  // no library.
  if (width == 0 || height == 0) {
    return std::unexpected(fmt::format("degenerate output geometry {}x{}", width, height));
  }
  const CaptionLayout layout = scale_caption_metrics(width, height, placement, style);
  return open(width, height, write_burn_in_ass_script(layout, captions));
}

void set_ass_release_hook(AssReleaseHook hook) {
  release_hook.store(hook);
}

void burn_captions_into_nv12(AssRenderer& renderer, std::span<uint8_t> frame, int64_t time_ms) {
  blend_ass_images_nv12(frame, renderer.width(), renderer.height(), renderer.render(time_ms));
}

void burn_captions_into_rgba(AssRenderer& renderer, std::span<uint8_t> frame, int64_t time_ms) {
  // The canvas covers the whole frame here, so the placement is the origin and the renderer's own
  // size.
  blend_ass_images_rgba(frame, renderer.width(), renderer.height(),
                        {0, 0, renderer.width(), renderer.height()}, renderer.render(time_ms));
}

void blend_caption_images(AssRenderer& renderer, std::span<uint8_t> frame, uint32_t frame_width,
                          uint32_t frame_height, uint32_t x, uint32_t y, int64_t time_ms) {
  blend_ass_images_rgba(frame, frame_width, frame_height,
                        {x, y, renderer.width(), renderer.height()}, renderer.render(time_ms));
}

}  // namespace vc
