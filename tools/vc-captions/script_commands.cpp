/*
 * Runs six small commands that expose the caption and overlay code as text, pixels or a PNG.
 * run_script_command picks a handler by name; the handler checks its argument count, parses its
 * arguments, reads stdin if it needs it, calls the core function and prints the result to stdout.
 * Bad arguments or input go through refuse, which writes to stderr and yields status 2, while a
 * failed image decode, renderer or sample prints its error to stdout and yields 1. The argument
 * spans still hold the program name and the command, so a handler's own arguments start at index
 * 2.
 */
#include "tools/vc-captions/script_commands.h"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/captions/ass_layout.h"
#include "core/captions/ass_renderer.h"
#include "core/captions/ass_script.h"
#include "core/captions/caption_sample.h"
#include "core/captions/font_fallback.h"
#include "core/captions/overlay_image.h"
#include "core/edit/record_json.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/project/caption_style.h"

namespace vc {

namespace {

// The same value that main.cpp uses for bad input, so the status means one thing whichever side
// refuses.
constexpr int kExitBadInput = 2;

int refuse(std::string_view text) {
  std::fprintf(stderr, "[vc-captions] %.*s\n", static_cast<int>(text.size()), text.data());
  return kExitBadInput;
}

// Reads to the end of input, so a second call in the same run would find nothing left. The
// handlers call it at most once, and where they have arguments to parse, they do that first.
std::string read_stdin() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Accepts a text only if the number uses all of it: "12px" stops at 'p' and is refused. Empty
// text, a sign and values above 4294967295 are refused as well, while 0 passes.
std::optional<uint32_t> parse_u32(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at the first lower-case x, so "1920x1080" gives 1920 and 1080. In "10x20x30" the second
// part is "20x30", which parse_u32 refuses because of the characters left over.
std::optional<FrameSize> parse_size(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_u32(text.substr(0, x));
  const auto height = parse_u32(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return FrameSize{*width, *height};
}

template <class T>
std::expected<T, std::string> read_argument(std::string_view name, std::string_view text) {
  // The name is put in front of the reader's message, so the user can tell which argument or input
  // was at fault.
  auto value = read_json_text<T>(text);
  if (!value) return std::unexpected(fmt::format("{}: {}", name, value.error().text()));
  return std::move(*value);
}

int run_ass(std::span<char* const> args) {
  // Five counts the program name and the command, leaving three arguments of the command's own.
  if (args.size() != 5)
    return refuse("usage: vc-captions ass WxH PLACEMENT STYLE_JSON < captions.json");
  const auto size = parse_size(args[2]);
  if (!size) return refuse(fmt::format("WxH: not a frame size: {}", args[2]));
  // The placement is typed as a bare word, so quotes are added to make it a JSON string: top
  // becomes "top". The JSON reader then decides which words are valid.
  const auto placement =
      read_argument<CaptionPlacement>("PLACEMENT", fmt::format("\"{}\"", args[3]));
  if (!placement) return refuse(placement.error());
  const auto style = caption_style_from_json_text(args[4]);
  if (!style) return refuse(fmt::format("STYLE_JSON: {}", style.error().text()));
  const auto captions = read_argument<std::vector<TimedCaption>>("captions", read_stdin());
  if (!captions) return refuse(captions.error());
  const CaptionLayout layout = scale_caption_metrics(size->width, size->height, *placement, *style);
  fmt::print("{}", write_burn_in_ass_script(layout, *captions));
  return 0;
}

int run_overlay(std::span<char* const> args) {
  if (args.size() != 3) return refuse("usage: vc-captions overlay WxH < events.json");
  const auto size = parse_size(args[2]);
  if (!size) return refuse(fmt::format("WxH: not a frame size: {}", args[2]));
  const auto events = read_argument<std::vector<TextOverlayEvent>>("events", read_stdin());
  if (!events) return refuse(events.error());
  fmt::print("{}", write_text_overlay_ass_script(size->width, size->height, *events));
  return 0;
}

int run_fallback(std::span<char* const> args) {
  if (args.size() != 3) return refuse("usage: vc-captions fallback FAMILY < text");
  // Printed without a trailing newline, so the output is the converted text alone.
  fmt::print("{}", apply_caption_font_fallback(read_stdin(), args[2]));
  return 0;
}

// The image's size, opaque flag and its first four pixels (premultiplied).
int run_premul(std::span<char* const> args) {
  // Width and height come as a pair: four arguments, a width without a height, are refused.
  if (args.size() != 3 && args.size() != 5) return refuse("usage: vc-captions premul IMAGE [W H]");
  auto image = decode_overlay_image(args[2]);
  if (!image) {
    fmt::print("{}\n", image.error());
    return 1;
  }
  if (args.size() == 5) {
    const auto width = parse_u32(args[3]);
    const auto height = parse_u32(args[4]);
    if (!width || !height) return refuse(fmt::format("W H: not a size: {} {}", args[3], args[4]));
    *image = scale_premul_image(*image, *width, *height);
  }
  fmt::print("{}x{} opaque {}\n", image->width, image->height, image->opaque);
  // Sixteen bytes are four pixels of four channels. The minimum with the buffer size lets a
  // smaller image print fewer lines; a single pixel holds 4 bytes and gives one.
  for (size_t i = 0; i < std::min<size_t>(image->pixels.size(), 16); i += 4) {
    fmt::print("{} {} {} {}\n", image->pixels[i], image->pixels[i + 1], image->pixels[i + 2],
               image->pixels[i + 3]);
  }
  return 0;
}

// Works like parse_u32 but signed, so "-40" is accepted as a time.
std::optional<int64_t> parse_i64(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The script drawn at the time over opaque black, written as an RGBA PNG.
int run_render(std::span<char* const> args) {
  if (args.size() != 5) return refuse("usage: vc-captions render WxH TIME_MS OUT.png < script.ass");
  const auto size = parse_size(args[2]);
  if (!size) return refuse(fmt::format("WxH: not a frame size: {}", args[2]));
  const auto time_ms = parse_i64(args[3]);
  if (!time_ms) return refuse(fmt::format("TIME_MS: not a number: {}", args[3]));
  auto renderer = open_ass_renderer(size->width, size->height, read_stdin());
  if (!renderer) {
    fmt::print("{}\n", renderer.error());
    return 1;
  }
  // Widening the width first makes the whole product size_t. In 32 bits, 65536 x 65536 would wrap
  // to 0. A 1920 x 1080 frame takes 8294400 bytes.
  std::vector<uint8_t> rgba(size_t{size->width} * size->height * 4, 0);
  // Alpha is the fourth byte of each pixel, hence the start at 3. With the colour bytes left at
  // zero, this makes the opaque black background the captions are burned into.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  burn_captions_into_rgba(*renderer, rgba, *time_ms);
  // Zeroing the struct and setting the version are both required by libpng's simplified API before
  // the write call.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = size->width;
  png.height = size->height;
  png.format = PNG_FORMAT_RGBA;
  // The first 0 keeps the samples as 8-bit, the second says that rows are tightly packed, and the
  // null means no colour map. A return of 0 is failure, with the reason in png.message.
  if (png_image_write_to_file(&png, args[4], 0, rgba.data(), 0, nullptr) == 0) {
    return refuse(fmt::format("{}: {}", args[4], png.message));
  }
  // A pixel is counted when its red, green or blue is no longer zero. Alpha is left out because
  // the fill above already set it to 255 everywhere.
  size_t covered = 0;
  for (size_t i = 0; i < rgba.size(); i += 4)
    covered += rgba[i] != 0 || rgba[i + 1] != 0 || rgba[i + 2] != 0;
  fmt::print("{}x{} at {} ms: {} pixels drawn\n", size->width, size->height, *time_ms, covered);
  return 0;
}

// The caption sample's size and a few of its pixels, or its error text.
int run_sample(std::span<char* const> args) {
  if (args.size() != 5) return refuse("usage: vc-captions sample STYLE_JSON W H");
  const auto style = caption_style_from_json_text(args[2]);
  if (!style) return refuse(fmt::format("STYLE_JSON: {}", style.error().text()));
  const auto width = parse_u32(args[3]);
  const auto height = parse_u32(args[4]);
  if (!width || !height) return refuse(fmt::format("W H: not a size: {} {}", args[3], args[4]));
  const auto rgba = render_caption_sample_rgba(*width, *height, *style);
  if (!rgba) {
    fmt::print("{}\n", rgba.error());
    return 1;
  }
  // Rows follow one another without padding, four bytes a pixel. At width 100, pixel (50, 2)
  // starts at byte (2 * 100 + 50) * 4 = 1000.
  const auto show = [&](std::string_view name, uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * *width + x) * 4;
    fmt::print("{} ({}, {}): {} {} {} {}\n", name, x, y, (*rgba)[i], (*rgba)[i + 1], (*rgba)[i + 2],
               (*rgba)[i + 3]);
  };
  fmt::print("{}x{}, {} bytes\n", *width, *height, rgba->size());
  show("top-left", 0, 0);
  show("centre", *width / 2, *height / 2);
  show("bottom-right", *width - 1, *height - 1);
  return 0;
}

}  // namespace

// An empty result is different from a status: it tells main to go on with its own commands,
// whereas a refused command still returns 2.
std::optional<int> run_script_command(std::string_view command, std::span<char* const> args) {
  if (command == "ass") return run_ass(args);
  if (command == "overlay") return run_overlay(args);
  if (command == "fallback") return run_fallback(args);
  if (command == "premul") return run_premul(args);
  if (command == "render") return run_render(args);
  if (command == "sample") return run_sample(args);
  return std::nullopt;
}

}  // namespace vc
