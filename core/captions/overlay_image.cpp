/*
 * Decodes PNG and JPEG files into premultiplied RGBA, fits them to a size and keeps the results in
 * a cache with a byte budget. Preparing an overlay looks for the scaled picture, then for the
 * full-size one, and decodes the file only when both lookups miss. A separate path reads just the
 * dimensions, or runs through the rows to prove that a file decodes without keeping its pixels.
 * Cache state sits behind one lock. The JPEG decoder and the row-wise PNG check leave errors by
 * longjmp, so their buffers belong to the callers.
 */
#include "core/captions/overlay_image.h"

#include <fmt/format.h>
#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/base/regular_file.h"

namespace vc {
namespace {

enum class ImageFormat { Png, Jpeg };

constexpr std::array<uint8_t, 8> kPngMagic = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<uint8_t, 3> kJpegMagic = {0xFF, 0xD8, 0xFF};

template <size_t N>
bool starts_with(const std::vector<uint8_t>& bytes, const std::array<uint8_t, N>& magic) {
  // The length is tested first because std::equal would read past the end of a shorter file.
  return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::optional<ImageFormat> detect_format(const std::vector<uint8_t>& bytes) {
  if (starts_with(bytes, kPngMagic)) return ImageFormat::Png;
  if (starts_with(bytes, kJpegMagic)) return ImageFormat::Jpeg;
  return std::nullopt;
}

std::expected<std::vector<uint8_t>, std::string> read_file(const std::string& path) {
  // Comes before the open, so a path that is refused is not opened here.
  if (auto refused = special_file_refusal(path))
    return std::unexpected(std::move(refused->message));
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(std::string("cannot open the file: ") + std::strerror(errno));
  // Reaching the end of the file is no error; an empty file gives an empty vector, which
  // detect_format then turns down.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  if (file.bad()) return std::unexpected(std::string("cannot read the file"));
  return bytes;
}

std::expected<void, std::string> check_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0)
    return std::unexpected(fmt::format("image of {}x{} is empty", width, height));
  // Needs 64 bits: 50000 x 50000 x 4 is already 10^10. PNG sides stop at 2^31 - 1, so the product
  // stays below 2^64.
  if (width * height * 4 > kMaxOverlayImageBytes) {
    return std::unexpected(fmt::format("image of {}x{} is too large", width, height));
  }
  return {};
}

std::expected<PremulImage, std::string> decode_png(const std::vector<uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    return std::unexpected(std::string(png.message));
  }
  // Only the header has been read so far, so an oversized picture is refused before its pixels are
  // allocated. The reader's state must be freed by hand because png_image_finish_read will not
  // run.
  if (auto size = check_size(png.width, png.height); !size) {
    png_image_free(&png);
    return std::unexpected(size.error());
  }
  // Makes libpng convert palette, grey and 16-bit files to 8-bit RGBA. It must be set before
  // PNG_IMAGE_SIZE, which works from the format.
  png.format = PNG_FORMAT_RGBA;
  PremulImage image{{}, png.width, png.height, false};
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    std::string message(png.message);
    png_image_free(&png);
    return std::unexpected(message);
  }
  return image;
}

// libjpeg reports errors through a callback that must not return.
struct JpegErrors {
  // Must stay the first member: on_jpeg_error casts the manager's pointer back to the whole
  // struct.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  std::array<char, JMSG_LENGTH_MAX> message{};
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  // The message is formatted before the jump, while the decompressor still holds the error's
  // details.
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message.data());
  std::longjmp(errors->jump, 1);
}

// Warnings (a truncated file that still decodes) are not printed.
void ignore_jpeg_message(j_common_ptr) {}

// No object with a destructor lives between setjmp and a longjmp here: the
// pixels belong to the caller.
bool decode_jpeg_into(const std::vector<uint8_t>& bytes, PremulImage& image, JpegErrors& errors,
                      bool& too_large) {
  jpeg_decompress_struct info{};
  // Fills in libjpeg's default handlers, so the replacements have to be set after it.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_jpeg_error;
  errors.manager.output_message = ignore_jpeg_message;
  // Set before the first libjpeg call that can fail. The struct starts zeroed, so destroying it is
  // fine even if creating it was what failed.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  image.width = info.image_width;
  image.height = info.image_height;
  // Refuses the size before the pixels are allocated. The error string made by check_size is gone
  // before libjpeg runs again; the caller repeats the check to get the wording, which also covers
  // an empty picture.
  if (!check_size(image.width, image.height)) {
    too_large = true;
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Must come after jpeg_read_header, which sets the default, and before decompression starts. The
  // added alpha bytes are 255, so premultiply finds a JPEG opaque.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  image.pixels.resize(size_t{image.width} * image.height * 4);
  while (info.output_scanline < info.output_height) {
    // output_scanline counts the rows already delivered, so it gives the place of the next one.
    JSAMPROW row = image.pixels.data() + size_t{info.output_scanline} * image.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::expected<PremulImage, std::string> decode_jpeg(const std::vector<uint8_t>& bytes) {
  // The pixels and the message live here, outside the function that is jumped through, so they are
  // released normally after an error.
  PremulImage image;
  JpegErrors errors;
  bool too_large = false;
  if (!decode_jpeg_into(bytes, image, errors, too_large)) {
    if (too_large) return std::unexpected(check_size(image.width, image.height).error());
    return std::unexpected(std::string(errors.message.data()));
  }
  return image;
}

void premultiply(PremulImage& image) {
  bool opaque = true;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const uint32_t alpha = image.pixels[i + 3];
    // Full alpha leaves the colour as it is. The image counts as opaque only if every pixel takes
    // this branch.
    if (alpha == 255) continue;
    opaque = false;
    for (size_t c = 0; c < 3; ++c) {
      // Adding 127 rounds to nearest: colour 3 at alpha 128 is 384 / 255 = 1.506, and (384 + 127)
      // / 255 gives 2. Alpha 0 clears the colour.
      image.pixels[i + c] = static_cast<uint8_t>((image.pixels[i + c] * alpha + 127) / 255);
    }
  }
  image.opaque = opaque;
}

// The taps of one output position of a triangle filter: for each output
// pixel, the first source pixel and the normalised weights from it on.
struct Taps {
  // Output x reads the source pixels from first[x] up to, but not including, first[x] + count[x].
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // `max_count` per output pixel
  uint32_t max_count = 0;
};

// Going from 4 pixels to 2, scale and support are 2. Output 0 has its centre at 1.0 and takes
// pixels 0 to 2 with raw weights 0.75, 0.75 and 0.25, which are divided by their total of 1.75.
// The target must not be 0, since it is a divisor.
Taps triangle_taps(uint32_t source, uint32_t target) {
  const double scale = double(source) / double(target);
  // When enlarging, the support stays at one source pixel, which gives plain interpolation between
  // neighbours.
  const double support = std::max(1.0, scale);  // widened when shrinking
  Taps taps;
  // The window spans twice the support, plus one tap for where its ends fall after rounding.
  taps.max_count = static_cast<uint32_t>(std::ceil(support) * 2 + 1);
  taps.first.resize(target);
  taps.count.resize(target);
  taps.weights.assign(size_t{target} * taps.max_count, 0.0f);
  for (uint32_t x = 0; x < target; ++x) {
    const double centre = (x + 0.5) * scale;
    // Both ends are clamped to the picture, so pixels near an edge have fewer taps; normalising
    // makes up for the lost weight.
    const auto start = static_cast<int64_t>(std::max(0.0, std::floor(centre - support + 0.5)));
    const auto stop =
        std::min<int64_t>(source, static_cast<int64_t>(std::floor(centre + support + 0.5)));
    double total = 0;
    std::vector<double> raw;
    for (int64_t j = start; j < stop && raw.size() < taps.max_count; ++j) {
      const double weight =
          std::max(0.0, 1.0 - std::abs((static_cast<double>(j) + 0.5 - centre) / support));
      raw.push_back(weight);
      total += weight;
    }
    taps.first[x] = static_cast<uint32_t>(start);
    taps.count[x] = static_cast<uint32_t>(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
      // Weights are made to sum to 1 so that flat areas keep their brightness. If all of them are
      // zero, the first tap takes the whole weight.
      taps.weights[size_t{x} * taps.max_count + k] =
          static_cast<float>(total > 0 ? raw[k] / total : (k == 0 ? 1.0 : 0.0));
    }
  }
  return taps;
}

uint8_t to_byte(float value) {
  // The clamp catches float sums that drift just outside the byte range.
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

std::expected<PremulImage, std::string> decode_overlay_image(const std::string& path) {
  const auto failed = [&](const std::string& error) {
    return std::unexpected(fmt::format("{}: {}", path, error));
  };
  auto bytes = read_file(path);
  if (!bytes) return failed(bytes.error());
  // The leading bytes decide, not the name, so a PNG called .jpg still decodes.
  const auto format = detect_format(*bytes);
  if (!format) return failed("not a PNG or JPEG image");
  auto image = *format == ImageFormat::Png ? decode_png(*bytes) : decode_jpeg(*bytes);
  if (!image) return failed(image.error());
  premultiply(*image);
  return image;
}

// Filters in two passes, across and then down. The input must be premultiplied: with straight
// colours, the hidden colour of transparent pixels would bleed into the edges.
PremulImage scale_premul_image(const PremulImage& image, uint32_t width, uint32_t height) {
  if (image.width == width && image.height == height) return image;
  assert(image.pixels.size() == size_t{image.width} * image.height * 4 &&
         "a PremulImage holds width x height x 4 bytes");
  // A side of 0 becomes 1, which also keeps triangle_taps from dividing by zero.
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const Taps across = triangle_taps(image.width, width);
  const Taps down = triangle_taps(image.height, height);
  // Across first, into floats of the source's rows.
  std::vector<float> rows(size_t{width} * image.height * 4);
  // Keeping this pass in floats means values are rounded to bytes once, after both passes.
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.pixels.data() + size_t{y} * image.width * 4;
    float* dst = rows.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const float* w = across.weights.data() + size_t{x} * across.max_count;
      for (uint32_t k = 0; k < across.count[x]; ++k) {
        const uint8_t* px = src + size_t{across.first[x] + k} * 4;
        for (size_t c = 0; c < 4; ++c) dst[4 * x + c] += w[k] * px[c];
      }
    }
  }
  // The opaque flag carries over because weights that sum to 1 turn alpha 255 everywhere into 255
  // again.
  PremulImage scaled{std::vector<uint8_t>(size_t{width} * height * 4), width, height, image.opaque};
  std::vector<float> sum(size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // One accumulator row serves all output rows, so it must be cleared for each.
    std::ranges::fill(sum, 0.0f);
    const float* w = down.weights.data() + size_t{y} * down.max_count;
    for (uint32_t k = 0; k < down.count[y]; ++k) {
      const float* row = rows.data() + size_t{down.first[y] + k} * width * 4;
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += w[k] * row[i];
    }
    uint8_t* dst = scaled.pixels.data() + size_t{y} * width * 4;
    for (size_t i = 0; i < sum.size(); ++i) dst[i] = to_byte(sum[i]);
    // premultiplied colour never exceeds its alpha
    for (size_t i = 0; i < sum.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) dst[i + c] = std::min(dst[i + c], dst[i + 3]);
    }
  }
  return scaled;
}

// Keeps the top-left corner and never enlarges: a side longer than the image is cut to the image's
// own. The opaque flag is copied, so it can stay false although the kept part happens to be
// opaque.
PremulImage crop_premul_image(const PremulImage& image, uint32_t width, uint32_t height) {
  assert(image.width > 0 && "an image of width 0 has no rows to crop");
  const uint32_t w = std::min(width, image.width);
  const uint32_t h = std::min(height, image.height);
  PremulImage cropped{{}, w, h, image.opaque};
  cropped.pixels.reserve(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are found by the source's width, while only the first w pixels of each are copied.
    const auto row =
        image.pixels.begin() + static_cast<std::ptrdiff_t>(size_t{y} * image.width * 4);
    cropped.pixels.insert(cropped.pixels.end(), row,
                          row + static_cast<std::ptrdiff_t>(size_t{w} * 4));
  }
  return cropped;
}

// An excess of one pixel is cropped, which keeps the pixels sharp; anything else is rescaled. For
// a 1920x1080 target, 1921x1081 is cropped, while 1922x1080 and 1919x1081 are scaled. The handle
// must not be null.
PremulImageHandle fit_overlay_image(PremulImageHandle image, uint32_t width, uint32_t height) {
  if (image->width == width && image->height == height) return image;
  const bool smaller = image->width < width || image->height < height;
  const bool much_larger =
      image->width > uint64_t{width} + 1 || image->height > uint64_t{height} + 1;
  if (smaller || much_larger) {
    return std::make_shared<const PremulImage>(scale_premul_image(*image, width, height));
  }
  return std::make_shared<const PremulImage>(crop_premul_image(*image, width, height));
}

size_t OverlayCacheKeyHash::operator()(const OverlayCacheKey& key) const noexcept {
  size_t hash = std::hash<std::string>{}(key.text);
  if (key.size) {
    // Width and height fill separate halves, so 100x200 and 200x100 give different values. A key
    // without a size hashes its text alone.
    const uint64_t size = (uint64_t{key.size->first} << 32) | key.size->second;
    hash ^= std::hash<uint64_t>{}(size) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  }
  return hash;
}

OverlayImageCache::OverlayImageCache(uint64_t budget)
    : budget_(budget), state_("overlay image cache mutex poisoned") {}

namespace {

uint64_t pixel_bytes(const PremulImageHandle& image) {
  // A null handle counts as nothing, and only pixels count towards the budget, not keys or map
  // nodes.
  return image ? image->pixels.size() : 0;
}

// Locks the cache, or none when a holder unwound before.
template <class Cache>
auto try_lock(Cache& state) -> std::optional<decltype(state.lock())> {
  try {
    // Callers see a broken lock as an absent one and answer as if the cache were empty.
    return state.lock();
  } catch (const InternalError&) {
    return std::nullopt;
  }
}

}  // namespace

PremulImageHandle OverlayImageCache::find(const OverlayCacheKey& key) {
  auto state = try_lock(state_);
  if (!state) return nullptr;
  State& s = **state;
  ++s.clock;
  const auto found = s.entries.find(key);
  if (found == s.entries.end()) return nullptr;
  // Marks the entry as the most recently used, which puts it last in line for eviction.
  found->second.stamp = s.clock;
  return found->second.image;
}

bool OverlayImageCache::insert(const OverlayCacheKey& key, PremulImageHandle image) {
  auto state = try_lock(state_);
  if (!state) return false;
  State& s = **state;
  ++s.clock;
  s.bytes += pixel_bytes(image);
  auto [place, inserted] = s.entries.try_emplace(key);
  // When a key is replaced, the old picture's bytes must be taken off before the next line
  // overwrites its handle.
  if (!inserted) s.bytes -= pixel_bytes(place->second.image);
  place->second = {std::move(image), s.clock};
  // The new entry carries the newest stamp, so older ones go first.
  evict_beyond(s, budget_);
  return true;
}

PremulImageHandle OverlayImageCache::remove(const OverlayCacheKey& key) {
  auto state = try_lock(state_);
  if (!state) return nullptr;
  State& s = **state;
  const auto found = s.entries.find(key);
  if (found == s.entries.end()) return nullptr;
  PremulImageHandle image = std::move(found->second.image);
  // Counts through the local handle, because the one in the entry was emptied by the move.
  s.bytes -= pixel_bytes(image);
  s.entries.erase(found);
  return image;
}

// Drops the least recently used entries; the caller must hold the lock. With a budget of 100 and
// entries of 60, 50 and 40 from oldest to newest, the 60 goes and 90 remain. The last entry is
// kept even when it alone exceeds the budget.
void OverlayImageCache::evict_beyond(State& state, uint64_t budget) {
  while (state.bytes > budget && state.entries.size() >= 2) {
    auto oldest = state.entries.begin();
    for (auto it = state.entries.begin(); it != state.entries.end(); ++it) {
      if (it->second.stamp < oldest->second.stamp) oldest = it;
    }
    state.bytes -= pixel_bytes(oldest->second.image);
    state.entries.erase(oldest);
  }
}

uint64_t OverlayImageCache::bytes() {
  auto state = try_lock(state_);
  return state ? (**state).bytes : 0;
}

size_t OverlayImageCache::size() {
  auto state = try_lock(state_);
  return state ? (**state).entries.size() : 0;
}

void OverlayImageCache::run_locked(const std::function<void()>& work) {
  // Locks directly, so a broken cache throws here instead of looking empty. An exception from the
  // work unwinds while the lock is held, which is the case try_lock later reports as no lock.
  auto state = state_.lock();
  work();
}

OverlayImageCache& overlay_image_cache() {
  static OverlayImageCache cache;
  return cache;
}

PremulImageHandle prepare_overlay_images(OverlayImageCache& cache, const OverlayImageSource& source,
                                         uint32_t width, uint32_t height) {
  // The picture is identified by source.key and not by its path, so changed file contents under
  // the same key still give the old pixels.
  const OverlayCacheKey scaled_key{source.key, std::pair{width, height}};
  if (auto hit = cache.find(scaled_key)) return hit;
  // A null result can mean a miss or a broken cache; asking here avoids decoding a picture that
  // could not be stored.
  if (cache.broken()) return nullptr;
  const OverlayCacheKey plain_key{source.key, std::nullopt};
  PremulImageHandle decoded = cache.find(plain_key);
  if (!decoded) {
    if (cache.broken()) return nullptr;
    // No lock is held while decoding, so two threads may decode the same picture at once; the
    // later insert replaces the earlier one. The error text is dropped and the caller sees null.
    auto image = decode_overlay_image(source.path);
    if (!image) return nullptr;
    decoded = std::make_shared<const PremulImage>(std::move(*image));
    // The local handle keeps the pixels alive for scaling even if the cache evicts the entry
    // meanwhile.
    if (!cache.insert(plain_key, decoded)) return nullptr;
  }
  auto scaled = std::make_shared<const PremulImage>(scale_premul_image(*decoded, width, height));
  if (!cache.insert(scaled_key, scaled)) return nullptr;
  return scaled;
}

PremulImageHandle prepare_overlay_images(const OverlayImageSource& source, uint32_t width,
                                         uint32_t height) {
  return prepare_overlay_images(overlay_image_cache(), source, width, height);
}

std::string OverlayImageHeaderError::text() const {
  switch (kind) {
    case Kind::Io:
      return "could not read the image: " + detail;
    case Kind::NotPngOrJpeg:
      return "an image overlay must be a PNG or JPEG file";
    case Kind::Unreadable:
      return "not a readable PNG or JPEG: " + detail;
  }
  return detail;
}

namespace {

using HeaderResult = std::expected<OverlayImageHeader, OverlayImageHeaderError>;

HeaderResult header_failure(OverlayImageHeaderError::Kind kind, std::string detail) {
  return std::unexpected(OverlayImageHeaderError{kind, std::move(detail)});
}

std::optional<ImageFormat> format_of_name(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Lowers ASCII letters only, so the result does not depend on the locale: ".JPG" matches ".jpg".
  std::ranges::transform(extension, extension.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (extension == ".png") return ImageFormat::Png;
  if (extension == ".jpg" || extension == ".jpeg") return ImageFormat::Jpeg;
  return std::nullopt;
}

HeaderResult read_png_header(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // The simplified reader reads the signature and IHDR only, and keeps its
  // messages in the struct.
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return header_failure(OverlayImageHeaderError::Kind::Unreadable, png.message);
  }
  const OverlayImageHeader header{OverlayImageFormat::Png, png.width, png.height};
  png_image_free(&png);
  return header;
}

// With `rows`, a warning of corrupt or missing data is a failure: libjpeg
// would otherwise fill a cut file with grey and call it decoded.
void fail_on_jpeg_warning(j_common_ptr info, int level) {
  // libjpeg passes -1 for warnings and 0 or more for trace messages, which are ignored.
  if (level < 0) on_jpeg_error(info);
}

// The header, and with `rows` every row of the picture through one row
// buffer. No object with a destructor lives between setjmp and a longjmp here.
bool read_jpeg_into(std::FILE* file, OverlayImageHeader& header, JpegErrors& errors,
                    std::vector<uint8_t>* rows) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_jpeg_error;
  errors.manager.output_message = ignore_jpeg_message;
  if (rows != nullptr) errors.manager.emit_message = fail_on_jpeg_warning;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  header = {OverlayImageFormat::Jpeg, info.image_width, info.image_height};
  if (rows != nullptr) {
    jpeg_start_decompress(&info);
    // The number of components is known only once decompression has started. The buffer holds one
    // row and is overwritten by each.
    rows->resize(size_t{info.output_width} * static_cast<size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
      JSAMPROW line = rows->data();
      jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

HeaderResult read_jpeg_header(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return header_failure(OverlayImageHeaderError::Kind::Io, std::strerror(errno));
  }
  OverlayImageHeader header;
  JpegErrors errors;
  const bool read = read_jpeg_into(file, header, errors, nullptr);
  // A libjpeg error jumps no further than read_jpeg_into, which then returns false, so the file is
  // closed on both outcomes.
  std::fclose(file);
  if (!read)
    return header_failure(OverlayImageHeaderError::Kind::Unreadable, errors.message.data());
  return header;
}

// libpng reports errors through a callback that must not return.
struct PngErrors {
  std::jmp_buf jump{};
  std::string message;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  // Copied before the jump, since libpng may have built the text in a buffer on its own stack.
  errors->message = message;
  std::longjmp(errors->jump, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

// Every row of every pass through one row buffer. No object with a
// destructor lives between setjmp and a longjmp here.
bool decode_png_rows(std::FILE* file, std::vector<uint8_t>& row, PngErrors& errors) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, ignore_png_warning);
  if (png == nullptr) {
    errors.message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Set after both pointers have their values, so they are still valid for the cleanup after a
  // jump.
  if (setjmp(errors.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Checked only now because png_error jumps to errors.jump, which has to be set first.
  if (info == nullptr) png_error(png, "out of memory");
  png_init_io(png, file);
  png_read_info(png, info);
  // Gives 7 passes for an interlaced file and 1 otherwise. It must precede png_read_update_info,
  // after which the row size is final.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
  }
  // Reads on to the end chunk, so a file cut off after its pixels fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

HeaderResult read_overlay_image_header(const std::filesystem::path& path) {
  if (auto refused = special_file_refusal(path)) {
    return header_failure(OverlayImageHeaderError::Kind::Io, refused->message);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return header_failure(OverlayImageHeaderError::Kind::Io, std::strerror(errno));
  std::vector<uint8_t> first(kPngMagic.size());
  file.read(reinterpret_cast<char*>(first.data()), static_cast<std::streamsize>(first.size()));
  if (file.bad()) {
    return header_failure(OverlayImageHeaderError::Kind::Io, "cannot read the file");
  }
  // Shrinks to what was read, so a short file is not compared through the zeros that filled the
  // buffer.
  first.resize(static_cast<size_t>(file.gcount()));
  std::optional<ImageFormat> format = detect_format(first);
  // The name counts only when the bytes match neither format. A damaged file called .png then
  // reports as unreadable rather than as the wrong type.
  if (!format) format = format_of_name(path);
  if (!format) return header_failure(OverlayImageHeaderError::Kind::NotPngOrJpeg, "");
  return *format == ImageFormat::Png ? read_png_header(path) : read_jpeg_header(path);
}

std::expected<void, OverlayImageHeaderError> check_overlay_image_data(
    const std::filesystem::path& path, OverlayImageFormat format) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::unexpected(
        OverlayImageHeaderError{OverlayImageHeaderError::Kind::Io, std::strerror(errno)});
  }
  std::vector<uint8_t> row;
  std::string failure;
  if (format == OverlayImageFormat::Png) {
    PngErrors errors;
    if (!decode_png_rows(file, row, errors)) failure = errors.message;
  } else {
    JpegErrors errors;
    OverlayImageHeader header;
    // Passing the row buffer turns on full decoding and makes warnings about corrupt data fail,
    // unlike the header read.
    if (!read_jpeg_into(file, header, errors, &row)) failure = errors.message.data();
  }
  std::fclose(file);
  if (!failure.empty()) {
    return std::unexpected(
        OverlayImageHeaderError{OverlayImageHeaderError::Kind::Unreadable, std::move(failure)});
  }
  return {};
}

}  // namespace vc
