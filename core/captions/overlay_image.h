// Image overlays: picture files decoded into premultiplied RGBA, scaled and
// cropped to the box a frame needs, and a process-wide cache of decoded and
// scaled images bounded by the bytes of their pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/poison_mutex.h"
#include "core/captions/premul_image.h"

namespace vc {

// An image file and the key that names the picture (equal keys, same picture).
struct OverlayImageSource {
  std::string path;
  std::string key;
};

// Images bigger than this in RGBA are refused before they are decoded.
inline constexpr uint64_t kMaxOverlayImageBytes = uint64_t{1} << 30;

// The PNG or JPEG file (told by its first bytes, not its name) as 8-bit
// premultiplied RGBA: C becomes (C * A + 127) / 255. Fails with "<path>: <error>".
[[nodiscard]] std::expected<PremulImage, std::string> decode_overlay_image(const std::string& path);

// The image resized to max(width, 1) x max(height, 1) by a separable triangle
// filter (support one source pixel, widened when shrinking); a copy when the
// size already matches.
PremulImage scale_premul_image(const PremulImage& image, uint32_t width, uint32_t height);

// The top-left min(width, image width) x min(height, image height) pixels.
PremulImage crop_premul_image(const PremulImage& image, uint32_t width, uint32_t height);

// The image at width x height: the same handle when it already is, cropped
// when larger by at most one pixel each way, scaled otherwise.
PremulImageHandle fit_overlay_image(PremulImageHandle image, uint32_t width, uint32_t height);

struct OverlayCacheKey {
  std::string text;
  std::optional<std::pair<uint32_t, uint32_t>> size;  // none: the image as decoded
  bool operator==(const OverlayCacheKey&) const = default;
};

struct OverlayCacheKeyHash {
  size_t operator()(const OverlayCacheKey& key) const noexcept;
};

inline constexpr uint64_t kOverlayImageCacheBudget = 201'326'592;  // 192 MiB of pixels

// Decoded and scaled images by key, least recently used out first beyond the
// budget, never the last entry. A holder that unwinds breaks the cache: from
// then on it answers nothing and keeps nothing.
class OverlayImageCache {
 public:
  explicit OverlayImageCache(uint64_t budget = kOverlayImageCacheBudget);

  // The image under the key, stamped as used; none on a miss or when broken.
  PremulImageHandle find(const OverlayCacheKey& key);
  // False when broken.
  bool insert(const OverlayCacheKey& key, PremulImageHandle image);
  PremulImageHandle remove(const OverlayCacheKey& key);

  uint64_t bytes();
  size_t size();
  bool broken() const { return state_.poisoned(); }

  // Runs `work` under the cache's lock, as every operation here does: if it
  // throws, the cache is broken.
  void run_locked(const std::function<void()>& work);

 private:
  struct Entry {
    PremulImageHandle image;
    uint64_t stamp = 0;
  };
  struct State {
    std::unordered_map<OverlayCacheKey, Entry, OverlayCacheKeyHash> entries;
    uint64_t clock = 0;
    uint64_t bytes = 0;
  };
  static void evict_beyond(State& state, uint64_t budget);

  uint64_t budget_;
  PoisonMutex<State> state_;
};

// The process's cache, made on first use.
OverlayImageCache& overlay_image_cache();

// The source's image scaled to width x height, through the cache: a scaled
// entry, else the decoded entry scaled, else the file decoded and scaled
// (decoding and scaling outside the lock). None when the file cannot be
// decoded (not remembered: the next ask tries again) or the cache is broken.
PremulImageHandle prepare_overlay_images(OverlayImageCache& cache, const OverlayImageSource& source,
                                         uint32_t width, uint32_t height);
PremulImageHandle prepare_overlay_images(const OverlayImageSource& source, uint32_t width,
                                         uint32_t height);

// ---- Header reading, for the asset import ---------------------------------------

enum class OverlayImageFormat : uint8_t { Png, Jpeg };

struct OverlayImageHeader {
  OverlayImageFormat format = OverlayImageFormat::Png;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const OverlayImageHeader&) const = default;
};

// Why a header was not read; text() gives the whole message.
//   Io           could not read the image: <error>
//   NotPngOrJpeg an image overlay must be a PNG or JPEG file
//   Unreadable   not a readable PNG or JPEG: <decoder text>
struct OverlayImageHeaderError {
  enum class Kind : uint8_t { Io, NotPngOrJpeg, Unreadable };
  Kind kind = Kind::Io;
  std::string detail;  // the error or decoder text; empty for NotPngOrJpeg
  std::string text() const;
  bool operator==(const OverlayImageHeaderError&) const = default;
};

// The format from the first bytes, else from the name's extension (.png, .jpg,
// .jpeg, any case); the size from the header alone, never a full decode. The
// decoders' messages end up in the error, never on a stream.
[[nodiscard]] std::expected<OverlayImageHeader, OverlayImageHeaderError> read_overlay_image_header(
    const std::filesystem::path& path);

// Decodes the whole picture of a file whose header was read, row by row into
// one row buffer that is not kept: a huge image costs time, not memory. Data
// cut or corrupt after a valid header is Unreadable with the decoder's text.
[[nodiscard]] std::expected<void, OverlayImageHeaderError> check_overlay_image_data(
    const std::filesystem::path& path, OverlayImageFormat format);

}  // namespace vc
