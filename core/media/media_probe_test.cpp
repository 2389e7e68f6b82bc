/*
 * These tests pin down the probe in two layers. The MediaProbeRules cases feed plain numbers,
 * colour enums and timecode text to the rule functions, so they need no media file. The MediaProbe
 * cases put real files in a temporary folder, mostly with the ffmpeg command through make_media,
 * and compare what open_media_input reports with the arguments that made them. Rotated inputs take
 * a further step, in which write_with_display_angle remuxes a plain clip and attaches a display
 * matrix.
 */
#include "core/media/media_probe.h"

extern "C" {
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;
using testing::test_video_args;

// The input angle is counter-clockwise and the result is the clockwise turn, so -90 gives 90 and
// 90 gives 270. Angles go to the nearest quarter turn: -44 falls to 0 while -46 rises to 90. NaN
// and infinity have no nearest turn and count as unrotated.
TEST(MediaProbeRules, RotationFromTheDisplayAngle) {
  struct Case {
    double degrees;
    int32_t rotation;
  };
  const Case cases[] = {
      {0, 0},
      {-90, 90},
      {90, 270},
      {180, 180},
      {-180, 180},
      {-89.6, 90},
      {-44, 0},
      {-46, 90},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rotation_from_display_angle(c.degrees), c.rotation) << c.degrees;
}

TEST(MediaProbeRules, FrameRateTakesTheAverageThenTheBaseRate) {
  // Both rates are usable here and differ, which proves that the first argument wins.
  EXPECT_EQ(choose_frame_rate({30000, 1001}, {60000, 1001}), (FrameRate{30000, 1001}));
  // A 0/0 average counts as unknown, so the base rate is used, and it comes back reduced: 50/2
  // becomes 25/1.
  EXPECT_EQ(choose_frame_rate({0, 0}, {50, 2}), (FrameRate{25, 1}));
  // A zero denominator and a zero numerator both make a rate unusable, and with neither left there
  // is no rate at all.
  EXPECT_EQ(choose_frame_rate({50, 0}, {0, 1}), std::nullopt);
}

TEST(MediaProbeRules, ColourClass) {
  struct Case {
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    AVColorSpace space;
    int width, height;
    SourceColorClass color;
  };
  // With nothing tagged, the size decides: 1279x719 is Bt601, and one more row, 1279x720, is
  // enough for Bt709. A tagged matrix outranks the size, so SMPTE170M at 1920x1080 stays Bt601.
  // BT2020 primaries or the ARIB STD-B67 transfer give Hdr even when the matrix names a
  // standard-range space.
  const Case cases[] = {
      {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 1280, 720,
       SourceColorClass::Bt709},
      {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 1279, 719,
       SourceColorClass::Bt601},
      {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 1279, 720,
       SourceColorClass::Bt709},
      {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_SMPTE170M, 1920, 1080,
       SourceColorClass::Bt601},
      {AVCOL_PRI_BT2020, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_BT470BG, 720, 576, SourceColorClass::Hdr},
      {AVCOL_PRI_BT709, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT709, 1920, 1080, SourceColorClass::Hdr},
      {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, 640, 360, SourceColorClass::Bt709},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(color_class_of(c.primaries, c.transfer, c.space, c.width, c.height), c.color)
        << c.width << "x" << c.height;
  }
}

TEST(MediaProbeRules, TimecodeStart) {
  struct Case {
    std::string_view text;
    FrameRate rate;
    std::optional<Rational> start;
  };
  // A semicolon before the frames marks drop-frame counting, which skips two frame numbers each
  // minute except every tenth. 00:01:00;02 is 60 * 30 + 2 - 2 = 1800 frames, and 00:10:00;00 is
  // 18000 - 2 * 9 = 17982. With colons nothing is dropped: 00:00:01:05 at 24000/1001 counts 24 + 5
  // = 29 frames. Frames become seconds through the exact rate, hence the factor 1001.
  const Case cases[] = {
      {"01:00:00:00", {25, 1}, Rational{3600, 1}},
      {"00:01:00;02", {30000, 1001}, rational_reduce(1800 * 1001, 30000)},
      {"00:10:00;00", {30000, 1001}, rational_reduce(17982 * 1001, 30000)},
      {"00:00:01:05", {24000, 1001}, rational_reduce(29 * 1001, 24000)},
      {"+00:00:00:01", {25, 1}, Rational{1, 25}},
      {"1:2:3", {25, 1}, std::nullopt},
      {"00:00:00:-1", {25, 1}, std::nullopt},
      {"00:00:00:00:00", {25, 1}, std::nullopt},
      {"00:00:0x:00", {25, 1}, std::nullopt},
      {"00::00:00", {25, 1}, std::nullopt},
      {"00:00:00:01", {1, 3}, std::nullopt},  // nominal rate 0
  };
  for (const Case& c : cases) EXPECT_EQ(timecode_start_seconds(c.text, c.rate), c.start) << c.text;
}

// Copies the first stream of a file into an MP4 whose display matrix is
// av_display_rotation_set's for the angle: a clockwise turn, which
// av_display_rotation_get reads back as the opposite, counter-clockwise angle.
std::filesystem::path write_with_display_angle(const std::filesystem::path& source,
                                               const std::filesystem::path& target,
                                               double degrees) {
  // Starting from null makes avformat_open_input allocate the context itself; avformat_close_input
  // frees it at the end.
  AVFormatContext* in = nullptr;
  EXPECT_EQ(avformat_open_input(&in, source.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(in, nullptr), 0);
  AVFormatContext* out = nullptr;
  EXPECT_GE(avformat_alloc_output_context2(&out, nullptr, "mp4", target.c_str()), 0);
  AVStream* stream = avformat_new_stream(out, nullptr);
  EXPECT_GE(avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar), 0);
  // The tag copied from the source belongs to its container; zero lets the MP4 muxer choose its
  // own.
  stream->codecpar->codec_tag = 0;
  // This is only a request: avformat_write_header may replace it, so the packet loop reads the
  // stream's time base again instead of assuming the source's.
  stream->time_base = in->streams[0]->time_base;
  // A display matrix is nine 32-bit integers. The stream owns this memory, so it is filled in
  // place and not freed here.
  auto* matrix = reinterpret_cast<int32_t*>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  av_display_rotation_set(matrix, degrees);
  EXPECT_GE(avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE), 0);
  EXPECT_GE(avformat_write_header(out, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == 0) {
      // Timestamps still count in the source's units, and without this step the copy would play at
      // the wrong speed whenever the muxer picked another time base.
      av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
      EXPECT_GE(av_interleaved_write_frame(out, packet), 0);
    }
    // A written packet has already been emptied by av_interleaved_write_frame, so this matters for
    // packets of other streams, whose data would otherwise leak.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // The trailer still writes through out->pb, so it must come before the close. The close in turn
  // precedes avformat_free_context, which does not close the file.
  av_write_trailer(out);
  avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  return target;
}

TEST(MediaProbe, ReadsTheFactsOfFilesTheFfmpegCommandMade) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string args;
    uint32_t width, height;
    int32_t rotation;
    FrameRate rate;
    SourceColorClass color;
  };
  // The sizes are chosen for the colour rule: 720x576 lies below the HD limit and 1280x720 on it,
  // while hdr.mp4 is as small as ntsc.mp4 and differs in class through its primaries tag.
  const Case cases[] = {
      {"ntsc.mp4",
       test_video_args("64x48", "30000/1001"),
       64,
       48,
       0,
       {30000, 1001},
       SourceColorClass::Bt601},
      {"hd.mp4",
       test_video_args("1280x720", "25", 1),
       1280,
       720,
       0,
       {25, 1},
       SourceColorClass::Bt709},
      {"pal.mp4",
       test_video_args("720x576", "25", 1),
       720,
       576,
       0,
       {25, 1},
       SourceColorClass::Bt601},
      {"hdr.mp4",
       test_video_args("64x48", "25", 1) + " -color_primaries bt2020",
       64,
       48,
       0,
       {25, 1},
       SourceColorClass::Hdr},
  };
  for (const Case& c : cases) {
    const std::expected<MediaProbe, FfmpegError> probe =
        open_media_input(make_media(dir, c.name, c.args));
    // A failed probe holds no value, so the test must stop here before the fields are read.
    ASSERT_TRUE(probe) << c.name << ": " << probe.error().text;
    EXPECT_TRUE(probe->has_video) << c.name;
    EXPECT_FALSE(probe->has_audio) << c.name;
    EXPECT_EQ(probe->width, c.width) << c.name;
    EXPECT_EQ(probe->height, c.height) << c.name;
    EXPECT_EQ(probe->coded_width, c.width) << c.name;
    EXPECT_EQ(probe->rotation, c.rotation) << c.name;
    EXPECT_EQ(probe->fps_num, c.rate.num) << c.name;
    EXPECT_EQ(probe->fps_den, c.rate.den) << c.name;
    EXPECT_EQ(probe->color, c.color) << c.name;
    EXPECT_EQ(probe->stream_count, 1u) << c.name;
    EXPECT_EQ(probe->audio_rate, std::nullopt) << c.name;
    EXPECT_EQ(probe->timecode_start, std::nullopt) << c.name;
  }
}

TEST(MediaProbe, ARotatedPictureExchangesItsDisplayedSides) {
  TempDir dir;
  const std::filesystem::path plain = make_media(dir, "plain.mp4", test_video_args("64x48", "25"));
  struct Case {
    double degrees;
    int32_t rotation;
    uint32_t width, height;
  };
  // The angle goes to av_display_rotation_set, which turns clockwise, so 90 is reported as 90 and
  // -90 as 270, the opposite sign to the rule test above. Quarter turns swap 64x48 to 48x64; a
  // half turn keeps the sides.
  const Case cases[] = {{90, 90, 48, 64}, {180, 180, 64, 48}, {-90, 270, 48, 64}};
  for (const Case& c : cases) {
    const auto probe = open_media_input(write_with_display_angle(
        plain, dir / ("turned" + std::to_string(c.rotation) + ".mp4"), c.degrees));
    ASSERT_TRUE(probe) << probe.error().text;
    EXPECT_EQ(probe->rotation, c.rotation) << c.degrees;
    EXPECT_EQ(probe->width, c.width) << c.degrees;
    EXPECT_EQ(probe->height, c.height) << c.degrees;
    // The coded width describes the stored picture, so it stays 64 even when the displayed width
    // is 48.
    EXPECT_EQ(probe->coded_width, 64u) << c.degrees;
  }
}

TEST(MediaProbe, TakesTheStartTimecodeOfATimecodeTrack) {
  TempDir dir;
  const auto pal = open_media_input(
      make_media(dir, "pal.mov", test_video_args("64x48", "25") + " -timecode 01:00:00:00"));
  ASSERT_TRUE(pal);
  EXPECT_EQ(pal->timecode_start, (Rational{3600, 1}));
  // The timecode is stored as a track of its own, which is counted beside the video.
  EXPECT_EQ(pal->stream_count, 2u);
  // The inner quotes are needed because the command goes through a shell, where a bare semicolon
  // would end it. The expected start is 1800 frames at 30000/1001, or 60.06 seconds.
  const auto ntsc = open_media_input(make_media(
      dir, "ntsc.mov", test_video_args("64x48", "30000/1001") + " -timecode '00:01:00;02'"));
  ASSERT_TRUE(ntsc);
  EXPECT_EQ(ntsc->timecode_start, rational_reduce(1800 * 1001, 30000));
}

TEST(MediaProbe, AnAudioOnlyWavAndItsProbeJson) {
  TempDir dir;
  const auto probe =
      open_media_input(make_media(dir, "tone.wav",
                                  "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 "
                                  "-c:a pcm_s16le"));
  ASSERT_TRUE(probe) << probe.error().text;
  // The bit rate is 44100 samples * 1 channel * 16 bits = 705600. Facts that need a picture appear
  // as null instead of being left out.
  EXPECT_EQ(probe_json_text(*probe),
            R"({"audio_bitrate":705600,"audio_channels":1,"audio_rate":44100,"color":null,)"
            R"("duration_micros":500000,"fps_den":null,"fps_num":null,"has_audio":true,)"
            R"("has_video":false,"height":null,"rotation":null,"stream_count":1,"width":null})");
  // The coded width is not part of the JSON text, so it is checked on the struct.
  EXPECT_EQ(probe->coded_width, std::nullopt);
}

TEST(MediaProbe, AVideoWithStereoAudioHasTheFactsOfBoth) {
  TempDir dir;
  const auto probe = open_media_input(make_media(
      dir, "talk.mkv",
      "-f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000:duration=0.2 "
      "-map 0 -map 1 -frames:v 2 -c:v libx264 -preset ultrafast -ac 2 -c:a pcm_s16le"));
  ASSERT_TRUE(probe) << probe.error().text;
  EXPECT_TRUE(probe->has_video && probe->has_audio);
  EXPECT_EQ(probe->audio_rate, 48000u);
  EXPECT_EQ(probe->audio_channels, 2u);
  EXPECT_EQ(probe->audio_bitrate, 48000u * 2 * 16);
  EXPECT_EQ(probe->stream_count, 2u);
}

TEST(MediaProbe, FailsWithFfmpegsTextWhenTheFileCannotBeRead) {
  TempDir dir;
  const auto missing = open_media_input(dir / "missing.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the probe opens it.
  std::ofstream(dir / "notes.mp4") << "not a recording at all";
  const auto garbage = open_media_input(dir / "notes.mp4");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text, "Invalid data found when processing input");
}

}  // namespace
}  // namespace vc
