/*
 * Opens small generated files and checks the decoder's geometry, backend record, errors and
 * pixels, along with the environment switches that steer it. The pixel and rotation tests pull one
 * frame through first_frame, which runs the codec and the conversion as a real caller would.
 * Expected pixels come from the ffmpeg command run on the same file, so the tests need that tool
 * installed.
 */
#include "core/media/video_decoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "core/media/media_diagnostics.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

// Sets a variable for one scope and restores the unset state after.
class ScopedEnv {
 public:
  // The last argument makes setenv overwrite, so a value already in the environment cannot leak
  // into the test.
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  // Copying is barred because the copy's destructor would unset the variable while the first guard
  // is still in use.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; the string literals used here
  // do.
  const char* name_;
};

// The first frame of the decoder's stream, converted.
ConvertedFrame first_frame(VideoDecoder& decoder) {
  const PacketPtr packet(av_packet_alloc());
  const FramePtr frame(av_frame_alloc());
  bool flushed = false;
  // The codec is asked first and fed only when it has nothing to give. At the end of the file a
  // null packet starts draining, which releases frames held back by threading; a one-frame file
  // may yield its frame only then. A refusal after draining means there is no frame at all.
  while (avcodec_receive_frame(decoder.codec.get(), frame.get()) != 0) {
    EXPECT_FALSE(flushed) << "no frame in the stream";
    if (flushed) return {};
    if (av_read_frame(decoder.input.get(), packet.get()) < 0) {
      avcodec_send_packet(decoder.codec.get(), nullptr);
      flushed = true;
      continue;
    }
    // Packets of other streams are dropped, and each packet is released before the next read fills
    // it again.
    if (packet->stream_index == decoder.stream_index) {
      EXPECT_EQ(avcodec_send_packet(decoder.codec.get(), packet.get()), 0);
    }
    av_packet_unref(packet.get());
  }
  auto converted = convert_frame_to_output(decoder.conversion, *frame, {}, {});
  // The streamed text is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(converted) << display_media_error(converted.error());
  return converted ? std::move(*converted) : ConvertedFrame{};
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // A length mismatch starts at 255, the largest difference two bytes can have, so it fails any
  // smaller tolerance even when the shared part is equal.
  int worst = a.size() == b.size() ? 0 : 255;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  }
  return worst;
}

TEST(VideoDecoder, ARotatedSourceIsShownUpright) {
  const testing::TempDir dir;
  const auto upright =
      testing::make_media(dir, "upright.mp4", testing::test_video_args("1920x1080", "25", 1));
  // The muxer writes the rotate tag as a display matrix when it copies the stream.
  const auto path = testing::make_media(
      dir, "turned.mp4", "-i '" + upright.string() + "' -c copy -metadata:s:v:0 rotate=90");
  auto decoder = open_video_decoder(path, {});
  ASSERT_TRUE(decoder) << display_media_error(decoder.error());
  // The angle of 90 gives 90 / -90 = -1 quarter turns, and -1 & 3 is 3.
  EXPECT_EQ(decoder->conversion.rotation, 3) << "the matrix reads 90 degrees counter-clockwise";
  EXPECT_EQ((VideoSize{decoder->width, decoder->height}), (VideoSize{1080, 1920}));
  // The conversion keeps the unrotated sides; only the decoder's own size and the finished frame
  // are in display orientation.
  EXPECT_EQ((VideoSize{decoder->conversion.width, decoder->conversion.height}),
            (VideoSize{1920, 1080}));
  const ConvertedFrame frame = first_frame(*decoder);
  EXPECT_EQ((VideoSize{frame.width, frame.height}), (VideoSize{1080, 1920}));
  EXPECT_EQ(frame.pixels.size(), size_t{1080} * 1920 * 4);
}

TEST(VideoDecoder, OpensInSoftwareAndSaysWhy) {
  const testing::TempDir dir;
  const auto path = testing::make_media(
      dir, "small.mp4", testing::test_video_args("720x480", "25") + " -pix_fmt yuv420p");
  auto plain = open_video_decoder(path, {});
  ASSERT_TRUE(plain) << display_media_error(plain.error());
  EXPECT_FALSE(plain->hw_attached);
  // The record holds just the latest open, so it must be read before the second open below
  // replaces it.
  EXPECT_EQ(media_diagnostics().last_decode_backend(),
            (BackendUse{SoftwareUse{"hardware decode was not requested for this render"}}));
  EXPECT_EQ(source_pixel_format_name(*plain), "yuv420p");
  EXPECT_TRUE(plain->bt601_source) << "720x480 with no colour space is BT.601";

  VideoDecodeOptions hardware;
  hardware.hw_decode = true;
  auto asked = open_video_decoder(path, hardware);
  ASSERT_TRUE(asked) << "hardware trouble never fails an open";
  const std::optional<BackendUse> recorded = media_diagnostics().last_decode_backend();
  ASSERT_TRUE(recorded);
  // From here the result depends on the machine: with a device attached there is no software
  // reason to check, so the test is skipped.
  if (asked->hw_attached) GTEST_SKIP() << "this machine decodes on a device";
  const auto* software = std::get_if<SoftwareUse>(&*recorded);
  ASSERT_NE(software, nullptr);
  const std::string reason = software->reason.value_or("");
  EXPECT_TRUE(reason == "no hardware decoder is available on this machine" ||
              reason.ends_with("\" was selected but could not attach"))
      << reason;
}

TEST(VideoDecoder, RefusesWhatItCannotDecode) {
  const testing::TempDir dir;
  // A sound file passes the index step and fails at the stream search, whereas the missing file
  // below already fails at the index.
  const auto audio = testing::make_media(dir, "tone.wav", "-f lavfi -i sine=duration=0.2");
  auto no_video = open_video_decoder(audio, {});
  ASSERT_FALSE(no_video);
  EXPECT_EQ(display_media_error(no_video.error()), "no video stream in container");
  auto missing = open_video_decoder(dir / "missing.mp4", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(display_media_error(missing.error()).starts_with("index error: "));
}

TEST(VideoDecoder, OutputSizes) {
  const AVRational rate{60, 1};
  // The same options are changed step by step, so the order matters: max_width is cleared before
  // the budget is tried, and the budget stays on when the explicit size is set, showing that the
  // size wins.
  VideoDecodeOptions options;
  EXPECT_EQ(decoder_output_size(1920, 1080, 1, rate, options), (VideoSize{1080, 1920}));
  options.max_width = 1280;
  EXPECT_EQ(decoder_output_size(1920, 1080, 0, rate, options), (VideoSize{1280, 720}));
  options.max_width.reset();
  options.fit_to_pixel_rate = true;
  const VideoSize fitted = decoder_output_size(3840, 2160, 0, rate, options);
  // Only the bound is checked, because rounding to even sides decides the exact size.
  EXPECT_LE(uint64_t{fitted.width} * fitted.height * 60, kPixelRateBudget);
  // A rate of 0/1 means unknown, so the budget does not apply and the size is kept.
  EXPECT_EQ(decoder_output_size(3840, 2160, 0, AVRational{0, 1}, options), (VideoSize{3840, 2160}));
  options.size = VideoSize{640, 360};
  EXPECT_EQ(decoder_output_size(3840, 2160, 0, rate, options), (VideoSize{640, 360}));
}

TEST(VideoDecoder, Switches) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only the exact texts 1 and true switch it on; other case or a leading space leaves it off.
  for (const Case c : {Case{"1", true}, Case{"true", true}, Case{"TRUE", false}, Case{" 1", false},
                       Case{"yes", false}}) {
    const ScopedEnv env("VELLUMCAST_HWDECODE", c.value);
    EXPECT_EQ(hwdecode_requested(), c.on) << c.value;
  }
  // hardware_concurrency may return 0 when the count is unknown, so it is raised to 1 before being
  // capped at 4.
  const unsigned fallback = std::min(std::max(std::thread::hardware_concurrency(), 1u), 4u);
  for (const char* value : {"0", "x", "-3", ""}) {
    const ScopedEnv env("VELLUMCAST_DECODE_THREADS", value);
    EXPECT_EQ(decode_thread_count(), fallback) << value;
  }
  // Surrounding spaces and a plus sign are accepted, and an explicit count may exceed the
  // fallback's cap of 4.
  const ScopedEnv env("VELLUMCAST_DECODE_THREADS", " +16 ");
  EXPECT_EQ(decode_thread_count(), 16u);
}

// The ffmpeg command's bilinear scaling of the same first frame, as raw bytes.
std::vector<uint8_t> ffmpeg_scaled(const testing::TempDir& dir, const std::filesystem::path& in,
                                   const std::string& format) {
  const std::filesystem::path out = dir / ("frame." + format);
  // Error output is joined to the normal output so that a failed run shows its reason in the check
  // below.
  const testing::CommandOutput run =
      testing::run_command("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + in.string() +
                           "' -frames:v 1 -vf scale=160:120:flags=bilinear -pix_fmt " + format +
                           " -f rawvideo '" + out.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  return read_bytes(out);
}

TEST(VideoDecoder, PixelsMatchTheFfmpegCommand) {
  const testing::TempDir dir;
  const auto path = testing::make_media(
      dir, "picture.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -c:v libx264 -qp 0 -preset ultrafast");
  for (const bool nv12 : {false, true}) {
    VideoDecodeOptions options;
    // Half the source's 320 x 240, so the scaler really has work to do. The raw frames are 160 x
    // 120 x 4 = 76800 bytes as RGBA and 160 x 120 x 3 / 2 = 28800 as NV12.
    options.size = VideoSize{160, 120};
    options.nv12 = nv12;
    auto decoder = open_video_decoder(path, options);
    ASSERT_TRUE(decoder) << display_media_error(decoder.error());
    const ConvertedFrame frame = first_frame(*decoder);
    EXPECT_EQ(frame.nv12, nv12);
    // A difference of 2 per byte leaves room for rounding between the two conversions.
    EXPECT_LE(max_difference(frame.pixels, ffmpeg_scaled(dir, path, nv12 ? "nv12" : "rgba")), 2)
        << (nv12 ? "nv12" : "rgba");
  }
}

}  // namespace
}  // namespace vc
