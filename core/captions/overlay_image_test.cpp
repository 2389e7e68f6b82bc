/*
 * Runs overlay images from file to cache: decoding to premultiplied pixels, scaling and cropping,
 * eviction, and the header and data checks of the import. The fixture gives a test its own
 * directory, where PNGs come from libpng, JPEGs from the ffmpeg command and damaged files from raw
 * bytes; the scaling and eviction tests start from images built in memory. In the cache tests the
 * order of calls matters, since a hit or an insert changes which entry goes next and a broken
 * cache stays broken.
 */
#include "core/captions/overlay_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vc {
namespace {

namespace fs = std::filesystem;

// The process id and the test name in the directory name keep tests in separate processes off each
// other's files, so plain names such as good.png can be reused.
class OverlayImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("overlay_image_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A straight-alpha RGBA PNG written by libpng.
  std::string write_png(const std::string& name, uint32_t width, uint32_t height,
                        const std::vector<uint8_t>& rgba) const {
    // The simplified API wants a zeroed struct with its version set. A row stride of 0 means
    // tightly packed rows, so rgba must hold width * height * 4 bytes.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    const std::string file = path(name);
    EXPECT_NE(png_image_write_to_file(&png, file.c_str(), 0, rgba.data(), 0, nullptr), 0);
    return file;
  }

  std::string write_bytes(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller reads it.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

  static void run(const std::string& command) {
    // A failed ASSERT leaves just this function; the calling test goes on and may fail again on
    // the absent file.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }

  fs::path dir_;
};

TEST_F(OverlayImageTest, DecodesAndPremultiplies) {
  // Alpha 0 wipes the colour, 255 keeps it, and 128 shows the rounding: (200 * 128 + 127) / 255 =
  // 25727 / 255 gives 100. One pixel below 255 is enough to clear the opaque flag.
  const std::string file = write_png("a.png", 3, 1, {9, 9, 9, 0, 200, 100, 50, 128, 1, 2, 3, 255});
  const auto image = decode_overlay_image(file);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->pixels, (std::vector<uint8_t>{0, 0, 0, 0, 100, 50, 25, 128, 1, 2, 3, 255}));
  EXPECT_FALSE(image->opaque);
  const auto opaque = decode_overlay_image(write_png("b.png", 1, 1, {5, 6, 7, 255}));
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->opaque);
}

TEST_F(OverlayImageTest, TellsTheFormatByContent) {
  run("ffmpeg -y -f lavfi -i color=c=0xFF0000:s=8x8 -frames:v 1 " + path("red.jpg"));
  fs::rename(path("red.jpg"), path("named.png"));
  const auto image = decode_overlay_image(path("named.png"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 8u);
  EXPECT_TRUE(image->opaque);
  EXPECT_GT(image->pixels[0], 240);
  EXPECT_LT(image->pixels[1], 16);
}

TEST_F(OverlayImageTest, Failures) {
  struct Case {
    std::string file;
    std::string expected;
  };
  // An empty expected text means that just the path prefix is checked. The two cut files begin
  // with valid PNG and JPEG marks, so they are recognised by their first bytes and fail on what
  // follows.
  const std::vector<Case> cases = {
      {path("missing.png"),
       path("missing.png") + ": cannot open the file: No such file or directory"},
      {write_bytes("text.png", "hello"), path("text.png") + ": not a PNG or JPEG image"},
      {write_bytes("cut.png", std::string("\x89PNG\r\n\x1a\n", 8) + "xx"), ""},
      {write_bytes("cut.jpg", "\xFF\xD8\xFF\xE0"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto image = decode_overlay_image(c.file);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().starts_with(c.file + ": ")) << image.error();
    if (!c.expected.empty()) {
      EXPECT_EQ(image.error(), c.expected);
    }
  }
}

TEST_F(OverlayImageTest, RefusesAHugeImageBeforeDecoding) {
  // IHDR of 100000 x 100000, 8-bit RGBA, with its CRC computed by libpng's zlib
  run("ffmpeg -y -f lavfi -i color=c=white:s=2x2 -frames:v 1 -pix_fmt rgba " + path("small.png"));
  std::ifstream in(path("small.png"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Width and height are big-endian 32-bit numbers at offset 16, after the 8-byte signature, the
  // chunk length and its type; 0x000186a0 is 100000. The explicit length of 8 keeps the zero
  // bytes, at which a plain C string would end.
  const std::string big = std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8);
  bytes.replace(16, 8, big);
  // The CRC covers the type and the 13 data bytes, 17 from offset 12, and is stored after them at
  // 12 + 17 = 29. With the old value the file could be refused as corrupt instead of as too large.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
  const char crc_bytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                             static_cast<char>(crc >> 8), static_cast<char>(crc)};
  bytes.replace(29, 4, crc_bytes, 4);
  const std::string file = write_bytes("huge.png", bytes);
  const auto image = decode_overlay_image(file);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), file + ": image of 100000x100000 is too large");
}

// Both sides must be at least 2, as w - 1 and h - 1 are divisors. Red rises across and green down,
// while blue wraps at 256 and so has sharp edges: for w = 37, x = 36, y = 1, red is 255 and blue
// 265 % 256 = 9.
PremulImage opaque_gradient(uint32_t w, uint32_t h) {
  PremulImage image{{}, w, h, true};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(x * 255 / (w - 1)),
                                               static_cast<uint8_t>(y * 255 / (h - 1)),
                                               static_cast<uint8_t>((x * 7 + y * 13) % 256), 255});
    }
  }
  return image;
}

TEST_F(OverlayImageTest, TriangleScalingMatchesImageMagick) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "imagemagick is not installed";
  const PremulImage source = opaque_gradient(37, 23);
  // With alpha 255 throughout, straight and premultiplied pixels are the same bytes, so the two
  // outputs can be compared directly.
  std::vector<uint8_t> straight = source.pixels;
  const std::string file = write_png("source.png", 37, 23, straight);
  struct Size {
    uint32_t w, h;
  };
  // Shrinks both sides, enlarges both, then changes one while the other keeps its size. The ! in
  // the command makes ImageMagick ignore the aspect ratio.
  for (const Size size : std::vector<Size>{{16, 9}, {80, 50}, {37, 40}, {5, 23}}) {
    SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h);
    const std::string out = path("scaled.rgba");
    run("/usr/bin/convert " + file + " -filter Triangle -resize " + std::to_string(size.w) + "x" +
        std::to_string(size.h) + "! -depth 8 rgba:" + out);
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), {});
    const PremulImage scaled = scale_premul_image(source, size.w, size.h);
    ASSERT_EQ(expected.size(), scaled.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      worst = std::max(worst, std::abs(int{expected[i]} - int{scaled.pixels[i]}));
    }
    EXPECT_LE(worst, 2);
    EXPECT_TRUE(scaled.opaque);
  }
}

TEST(ScalePremulImage, SizesAndFits) {
  const PremulImage big = opaque_gradient(1000, 1000);
  const auto handle = std::make_shared<const PremulImage>(big);
  EXPECT_EQ(fit_overlay_image(handle, 1000, 1000), handle);
  // One pixel less each way is still a crop. 998 is two less and is resampled, and so is 1001,
  // since a crop cannot add a column.
  const auto cropped = fit_overlay_image(handle, 999, 999);
  EXPECT_EQ(cropped->width, 999u);
  EXPECT_EQ(cropped->pixels[4 * 998], big.pixels[4 * 998]);  // same pixels, not resampled
  EXPECT_EQ(*cropped, crop_premul_image(big, 999, 999));
  EXPECT_EQ(*fit_overlay_image(handle, 998, 998), scale_premul_image(big, 998, 998));
  EXPECT_EQ(*fit_overlay_image(handle, 1001, 1000), scale_premul_image(big, 1001, 1000));
  const PremulImage thin = scale_premul_image(big, 0, 5);
  EXPECT_EQ(thin.width, 1u);
  EXPECT_EQ(thin.height, 5u);
  EXPECT_EQ(scale_premul_image(big, 1000, 1000), big);
}

// One row of bytes / 4 pixels, so the pixels take exactly the bytes asked for when those are a
// multiple of 4.
PremulImageHandle image_of_bytes(uint64_t bytes) {
  const auto side = static_cast<uint32_t>(bytes / 4);
  PremulImage image{std::vector<uint8_t>(size_t{side} * 4), side, 1, false};
  return std::make_shared<const PremulImage>(std::move(image));
}

TEST(OverlayImageCacheTest, EvictsTheLeastRecentlyUsedBeyondTheBudget) {
  OverlayImageCache cache;
  const uint64_t mib = 1 << 20;
  ASSERT_TRUE(cache.insert({"a", std::nullopt}, image_of_bytes(64 * mib)));
  ASSERT_TRUE(cache.insert({"b", std::nullopt}, image_of_bytes(64 * mib)));
  ASSERT_TRUE(cache.insert({"c", std::nullopt}, image_of_bytes(64 * mib)));
  EXPECT_EQ(cache.bytes(), 192 * mib);           // at the budget: nothing goes
  ASSERT_TRUE(cache.find({"a", std::nullopt}));  // a is now newer than b
  // This brings the total to 193 MiB, over the budget of 192, so b goes as the oldest: 193 - 64 =
  // 129.
  ASSERT_TRUE(cache.insert({"d", std::nullopt}, image_of_bytes(mib)));
  EXPECT_FALSE(cache.find({"b", std::nullopt}));
  EXPECT_TRUE(cache.find({"a", std::nullopt}));
  EXPECT_EQ(cache.bytes(), 129 * mib);
  // replacing an entry counts only the new image
  ASSERT_TRUE(cache.insert({"d", std::nullopt}, image_of_bytes(2 * mib)));
  EXPECT_EQ(cache.bytes(), 130 * mib);
  // one image over the budget stays, alone
  ASSERT_TRUE(cache.insert({"huge", std::pair{1u, 1u}}, image_of_bytes(200 * mib)));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find({"huge", std::pair{1u, 1u}}));
  // The size is part of the key, so a decoded image and a scaled one under the same text are
  // separate entries.
  EXPECT_FALSE(cache.find({"huge", std::nullopt}));
}

TEST_F(OverlayImageTest, PrepareGoesThroughTheCache) {
  OverlayImageCache cache;
  std::vector<uint8_t> pixels(16 * 16 * 4, 255);
  const OverlayImageSource source{write_png("logo.png", 16, 16, pixels), "logo"};
  const auto first = prepare_overlay_images(cache, source, 8, 8);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 8u);
  EXPECT_EQ(cache.size(), 2u);  // decoded and scaled
  // the file is gone: a second ask decodes nothing, a second size reuses the decode
  fs::remove(source.path);
  // Handles compare by pointer, so equality proves that the stored image came back and was not
  // made again.
  EXPECT_EQ(prepare_overlay_images(cache, source, 8, 8), first);
  const auto second = prepare_overlay_images(cache, source, 4, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->height, 2u);
  EXPECT_EQ(cache.size(), 3u);
}

TEST_F(OverlayImageTest, CorruptFilesAreRetriedAndBrokenCachesAnswerNothing) {
  OverlayImageCache cache;
  const OverlayImageSource corrupt{write_bytes("bad.png", "not an image"), "bad"};
  std::vector<uint8_t> pixels(4 * 4 * 4, 200);
  const OverlayImageSource good{write_png("good.png", 4, 4, pixels), "good"};
  EXPECT_FALSE(prepare_overlay_images(cache, corrupt, 2, 2));
  EXPECT_TRUE(prepare_overlay_images(cache, good, 2, 2));
  // mended on disk: the next ask decodes it
  write_png("bad.png", 4, 4, pixels);
  EXPECT_TRUE(prepare_overlay_images(cache, corrupt, 2, 2));

  // The exception reaches the caller as well as breaking the cache. The good image was stored
  // before this, yet the next ask gives none and the size reads 0.
  EXPECT_THROW(cache.run_locked([] { throw std::runtime_error("holder unwinds"); }),
               std::runtime_error);
  EXPECT_TRUE(cache.broken());
  EXPECT_FALSE(prepare_overlay_images(cache, good, 2, 2));
  EXPECT_FALSE(cache.insert({"x", std::nullopt}, image_of_bytes(4)));
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace vc

namespace vc {
namespace {

TEST_F(OverlayImageTest, TheWholePictureIsCheckedSoDataCutAfterTheHeaderIsRefused) {
  std::vector<uint8_t> noise(size_t{96} * 96 * 4);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  const std::string png = write_png("whole.png", 96, 96, noise);
  run("ffmpeg -hide_banner -nostdin -y -f lavfi -i testsrc=size=96x96 -frames:v 1 " +
      path("whole.jpg"));
  for (const std::string& whole : {png, path("whole.jpg")}) {
    auto header = read_overlay_image_header(whole);
    ASSERT_TRUE(header) << whole;
    EXPECT_TRUE(check_overlay_image_data(whole, header->format)) << whole;
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A third of the file must still hold the header, which the read below confirms, so the
    // refusal comes from the picture data.
    const std::string cut = write_bytes("cut" + fs::path(whole).extension().string(),
                                        bytes.substr(0, bytes.size() / 3));
    auto cut_header = read_overlay_image_header(cut);
    ASSERT_TRUE(cut_header) << cut;
    auto checked = check_overlay_image_data(cut, cut_header->format);
    ASSERT_FALSE(checked) << cut;
    EXPECT_EQ(checked.error().kind, OverlayImageHeaderError::Kind::Unreadable) << cut;
    EXPECT_TRUE(checked.error().text().starts_with("not a readable PNG or JPEG: ")) << cut;
  }
}

}  // namespace
}  // namespace vc
