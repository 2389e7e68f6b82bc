/*
 * Draws an export's overlays and burnt-in captions for one moment onto a plain grey frame, and
 * writes it as raw NV12 and, on request, as a PNG. run_overlay_command checks the arguments, and
 * draw then reads the overlay JSON, prepares one burn-in and uses it for both pictures. The NV12
 * frame is written first, so a failed PNG still leaves it on disk. Argument errors exit with 2,
 * later failures with 1, and success prints a JSON record.
 */
#include "tools/vc-export/overlay_command.h"

#include <fmt/format.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/captions/ass_renderer.h"
#include "core/export/export_burn_in.h"
#include "core/json/codec.h"
#include "tools/tool_arguments.h"

namespace vc {

namespace {

constexpr std::string_view kOverlayUsageLine =
    "usage: vc-export overlay WxH TIME_MS OVERLAYS.json OUT.nv12 [--rgba OUT.png]";
constexpr int kOverlayFailed = 1;
constexpr int kOverlayUsage = 2;

// Mid-grey: limited-range luma 126 and neutral chroma, which is RGB 128.
constexpr uint8_t kGreyLuma = 126;
constexpr uint8_t kNeutralChroma = 128;
constexpr uint8_t kGreyRgb = 128;

struct OverlayArgs {
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t time_ms = 0;
  std::string overlays;
  std::string out;
  std::optional<std::string> rgba;
};

int overlay_usage(std::string_view problem) {
  fmt::print(stderr, "vc-export: {}\n{}\n", problem, kOverlayUsageLine);
  return kOverlayUsage;
}

int overlay_failed(std::string_view problem) {
  fmt::print(stderr, "vc-export: {}\n", problem);
  return kOverlayFailed;
}

std::expected<OverlayArgs, std::string> read_overlay_args(std::span<char* const> args) {
  // Exactly six entries, or eight with --rgba at index 6, are accepted, so the flag without its
  // path is refused here too.
  if (args.size() != 6 && !(args.size() == 8 && std::string_view(args[6]) == "--rgba")) {
    return std::unexpected("overlay needs WxH TIME_MS OVERLAYS.json OUT.nv12 [--rgba OUT.png]");
  }
  OverlayArgs read;
  const std::string_view size = args[2];
  const size_t x = size.find('x');
  // Without an "x", substr takes the whole text as the width, but the height is then empty and the
  // size is refused.
  const auto width = number_of<uint32_t>(size.substr(0, x));
  const auto height =
      x == std::string_view::npos ? std::nullopt : number_of<uint32_t>(size.substr(x + 1));
  // NV12 keeps one chroma pair for each 2 × 2 block of pixels, so an odd side would leave a block
  // incomplete.
  if (!width || !height || *width % 2 != 0 || *height % 2 != 0) {
    return std::unexpected(fmt::format("WxH must be two even whole numbers, got {}", size));
  }
  read.width = *width;
  read.height = *height;
  const auto time_ms = number_of<int64_t>(args[3]);
  if (!time_ms)
    return std::unexpected(fmt::format("TIME_MS must be a whole number, got {}", args[3]));
  read.time_ms = *time_ms;
  read.overlays = args[4];
  read.out = args[5];
  if (args.size() == 8) read.rgba = args[7];
  return read;
}

std::expected<void, std::string> write_file(const std::string& path,
                                            const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers opening,
  // writing and flushing.
  if (!out.flush()) return std::unexpected(fmt::format("cannot write {}", path));
  return {};
}

std::expected<void, std::string> write_png(const std::string& path, uint32_t width, uint32_t height,
                                           const std::vector<uint8_t>& rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_RGBA;
  // libpng returns zero on failure and leaves the reason in png.message. A row stride of 0 means
  // rows packed without padding, as drawn_rgba lays them out.
  if (png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
    return std::unexpected(fmt::format("{}: {}", path, png.message));
  }
  return {};
}

std::vector<uint8_t> grey_nv12(uint32_t width, uint32_t height) {
  const size_t luma = size_t{width} * height;
  // The chroma plane is half the luma size: 320 × 240 gives 76800 + 38400 bytes. The whole buffer
  // starts as neutral chroma, then the luma part is overwritten with 126, from 16 + 128 × 219 /
  // 255 = 125.9.
  std::vector<uint8_t> frame(luma + luma / 2, kNeutralChroma);
  std::fill_n(frame.begin(), luma, kGreyLuma);
  return frame;
}

// The same drawing as the export's, into an RGBA frame as the preview makes it.
std::vector<uint8_t> drawn_rgba(ExportBurnIn& burn_in, const OverlayArgs& args) {
  std::vector<uint8_t> frame(size_t{args.width} * args.height * 4, kGreyRgb);
  // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; the fill above left it at 128,
  // half transparent.
  for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
  if (burn_in.overlays) {
    composite_overlays_rgba(*burn_in.overlays, frame, args.width, args.height, 0, 0, args.time_ms);
  }
  // Captions are drawn after the overlays, so they lie on top where the two meet.
  if (burn_in.captions) burn_captions_into_rgba(*burn_in.captions, frame, args.time_ms);
  return frame;
}

int draw(const OverlayArgs& args) {
  const auto overlays = read_json_file<ExportOverlays>(args.overlays);
  if (!overlays) return overlay_failed(overlays.error());
  auto burn_in = prepare_export_burn_in(args.width, args.height, *overlays);
  if (!burn_in) return overlay_failed(burn_in.error());
  std::vector<uint8_t> nv12 = grey_nv12(args.width, args.height);
  draw_export_overlays(*burn_in, nv12, args.width, args.height, args.time_ms);
  if (auto written = write_file(args.out, nv12); !written) return overlay_failed(written.error());
  if (args.rgba) {
    const std::vector<uint8_t> rgba = drawn_rgba(*burn_in, args);
    if (auto written = write_png(*args.rgba, args.width, args.height, rgba); !written) {
      return overlay_failed(written.error());
    }
  }
  fmt::print("{{\"captions\":{},\"overlay_lanes\":{}}}\n", burn_in->captions.has_value(),
             burn_in->overlays ? burn_in->overlays->lanes.size() : 0);
  // The record above still reads burn_in, so the drop has to come after it.
  drop_export_burn_in(*burn_in);
  return 0;
}

}  // namespace

std::optional<int> run_overlay_command(std::string_view command, std::span<char* const> args) {
  if (command != "overlay") return std::nullopt;
  const auto read = read_overlay_args(args);
  if (!read) return overlay_usage(read.error());
  return draw(*read);
}

}  // namespace vc
