/*
 * Checks the MP4 muxer's bit rate ladder, its refusals, its audio framing and its handling of
 * trailer errors by running real FFmpeg encodes of tiny files. The muxer tests call
 * open_program_muxer_with, which takes a MuxerSeams table, so a test can swap one FFmpeg call for
 * a failing or counting version and leave the rest real. The fixture supplies the temporary
 * directory, a grey frame and fixed video settings, and the tests then push frames or audio and
 * compare the exact error or count. Refusal tests also check that the directory is still empty.
 * The counting hook writes to a global vector, which must be cleared before each stretch being
 * measured.
 */
#include "core/export/program_muxer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/io_error.h"
#include "core/base/temp_dir_testing.h"
#include "core/export/internal/muxer_seams.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The rows sit on or near the edges where a wrong comparison would show. 640 × 360 is 230,400
// pixels and stays in the first row, while one more column makes 230,760 and moves to the second.
// 60000/1001 is about 59.94 fps, so it takes the higher column although neither part of the
// fraction looks like a frame rate. A size of zero still gets the lowest rate.
TEST(LadderBitRate, FollowsThePixelCountAndTheFortyFpsLine) {
  struct Row {
    uint32_t width, height;
    AVRational rate;
    uint64_t bit_rate;
  };
  const Row rows[] = {
      {0, 0, {30, 1}, 1'000'000},
      {640, 360, {30, 1}, 1'000'000},  // 230,400 pixels: the first row's edge
      {641, 360, {30, 1}, 2'500'000},
      {640, 360, {50, 1}, 1'500'000},
      {1280, 720, {30, 1}, 5'000'000},
      {1920, 1080, {30, 1}, 8'000'000},
      {1920, 1080, {60000, 1001}, 12'000'000},
      {1920, 1080, {40, 1}, 8'000'000},      // exactly 40 fps is the left column
      {1920, 1080, {4001, 100}, 12'000'000},  // 40.01 the right
      {2560, 1440, {25, 1}, 16'000'000},
      {3840, 2160, {25, 1}, 40'000'000},
      {4096, 2160, {25, 1}, 40'000'000},
      {7680, 4320, {60, 1}, 60'000'000},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ladder_bit_rate(row.width, row.height, row.rate), row.bit_rate)
        << row.width << "x" << row.height << " at " << row.rate.num << "/" << row.rate.den;
  }
}

// A fixed answer to the encoder choice keeps the results independent of the machine's hardware
// encoders.
std::optional<std::string_view> libx264() {
  return "libx264";
}

// What the seams saw: the audio frames sent, by length.
std::vector<int> audio_sends;

int counting_send(AVCodecContext* encoder, const AVFrame* frame) {
  // Video goes through the same hook, so the codec type has to be tested. A null frame is FFmpeg's
  // flush signal and has no nb_samples to read, so a flush adds no entry.
  if (encoder->codec_type == AVMEDIA_TYPE_AUDIO && frame != nullptr) {
    audio_sends.push_back(frame->nb_samples);
  }
  return avcodec_send_frame(encoder, frame);
}

// The order is encoder name, send, receive, trailer. Only the encoder choice is replaced here.
constexpr MuxerSeams kSoftware{libx264, avcodec_send_frame, avcodec_receive_packet,
                               av_write_trailer};

class ProgramMuxerFile : public ::testing::Test {
 protected:
  // Opens a 64 × 48 file at 25 fps with an empty span list, hence no caption track. ProgramMuxer
  // holds a pointer to a seam table, so tests declare their tables before the muxer, which makes
  // them outlive it.
  std::expected<ProgramMuxer, ExportError> open(const MuxerSeams& seams,
                                                const PcmBuffer* audio = nullptr,
                                                const EncodeSpec& spec = {},
                                                const fs::path& name = "out.mp4",
                                                const AVFrame* hw_frame = nullptr) {
    return open_program_muxer_with(seams, AVRational{25, 1}, 64, 48, audio, dir / name, hw_frame,
                                   {}, spec);
  }
  // One packed NV12 frame is 3,072 bytes of Y plus 1,536 of UV, 4,608 in all.
  std::vector<uint8_t> grey = std::vector<uint8_t>(64 * 48 * 3 / 2, 128);
  TempDir dir;
};

TEST_F(ProgramMuxerFile, NoEncoderIsRefusedBeforeAnyFileIsMade) {
  constexpr MuxerSeams none{[] { return std::optional<std::string_view>(); }, avcodec_send_frame,
                            avcodec_receive_packet, av_write_trailer};
  // Here the chooser does give a name, but one FFmpeg has no encoder for, so the lookup fails
  // instead of the choice.
  constexpr MuxerSeams unknown{[] { return std::optional<std::string_view>("h264_none"); },
                               avcodec_send_frame, avcodec_receive_packet, av_write_trailer};
  for (const MuxerSeams* seams : {&none, &unknown}) {
    const auto opened = open(*seams);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), ExportError{NoEncoder{}});
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ProgramMuxerFile, BadPathsAreFfmpegErrorsAndLeaveNothing) {
  // The explicit length keeps the embedded NUL; built from the literal alone, the string would end
  // after "a".
  const std::string with_nul("a\0b.mp4", 7);
  struct Row {
    fs::path name;
    std::string text;
  };
  // The three rows fail for different reasons: an extension no container matches, a path with a
  // NUL byte, and a directory that does not exist.
  const Row rows[] = {
      {"out.notacontainer", "Invalid argument"},
      {with_nul, *nul_byte_refusal("path", dir / with_nul)},
      {"missing/out.mp4", "No such file or directory"},
  };
  for (const Row& row : rows) {
    const auto opened = open(kSoftware, nullptr, {}, row.name);
    ASSERT_FALSE(opened) << row.text;
    const auto* error = std::get_if<FfmpegError>(&opened.error().cause);
    ASSERT_NE(error, nullptr) << export_error_text(opened.error());
    EXPECT_EQ(error->text, row.text);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ProgramMuxerFile, HardwareFramesNeedTheirOwnEncoder) {
  // Never opened: each is refused before the encoder would read its frames.
  struct Row {
    AVPixelFormat format;
    bool frames_context;
    const char* what;
  };
  const Row rows[] = {
      {AV_PIX_FMT_CUDA, false, "CUDA frames without a frames context"},
      {AV_PIX_FMT_CUDA, true, "CUDA frames, but libx264 is the chosen encoder"},
      {AV_PIX_FMT_VAAPI, true, "VAAPI frames, but libx264 is the chosen encoder"},
      {AV_PIX_FMT_VULKAN, true, "Vulkan frames, which no encoder takes"},
      {AV_PIX_FMT_NV12, true, "frames in memory"},
  };
  for (const Row& row : rows) {
    FramePtr frame(av_frame_alloc());
    frame->format = row.format;
    // A 16-byte dummy makes the pointer non-null without being a real frames context, which works
    // only because the refusal comes before its contents are read. The frame owns the reference
    // and releases it when freed.
    if (row.frames_context) frame->hw_frames_ctx = av_buffer_alloc(16);
    const auto opened = open(kSoftware, nullptr, {}, "out.mp4", frame.get());
    ASSERT_FALSE(opened) << row.what;
    EXPECT_EQ(opened.error(), ExportError{NoEncoder{}}) << row.what;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ProgramMuxerFile, AFailedReceiveIsAFailedEncode) {
  // EINVAL is neither EAGAIN nor end of file, the two results that normally end a drain, so it has
  // to reach the caller.
  constexpr MuxerSeams failing{libx264, avcodec_send_frame,
                               [](AVCodecContext*, AVPacket*) { return AVERROR(EINVAL); },
                               av_write_trailer};
  auto muxer = open(failing);
  ASSERT_TRUE(muxer) << export_error_text(muxer.error());
  const auto written = write_video_frame(*muxer, grey);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), export_ffmpeg_error(AVERROR(EINVAL)));
}

TEST_F(ProgramMuxerFile, AShortFrameBufferIsRefused) {
  auto muxer = open(kSoftware);
  ASSERT_TRUE(muxer) << export_error_text(muxer.error());
  // One byte short, 4,607 of 4,608: the Y plane is complete and only the last UV byte is missing.
  grey.pop_back();
  EXPECT_EQ(write_video_frame(*muxer, grey), std::unexpected(export_ffmpeg_error(AVERROR(EINVAL))));
}

TEST_F(ProgramMuxerFile, AudioGoesInWholeFramesUntilTheFinalPush) {
  constexpr MuxerSeams counting{libx264, counting_send, avcodec_receive_packet, av_write_trailer};
  struct Row {
    int64_t frames;  // of the programme audio
    std::vector<int64_t> limits;
    std::vector<int> before_final;
    std::vector<int> at_final;
  };
  // With 3,000 sample frames, a limit of 1,000 is below one AAC frame and sends nothing, 2,100
  // sends two frames (2,048), and repeating it sends no more. The final push then takes the
  // remaining 952. A programme of exactly 2,048 leaves nothing for the final push.
  const Row rows[] = {
      {1000, {1000, INT64_MAX}, {}, {1000}},
      {3000, {1000, 2100, 2100}, {1024, 1024}, {952}},
      {2048, {INT64_MAX}, {1024, 1024}, {}},
  };
  for (const Row& row : rows) {
    const PcmBuffer audio{std::vector<float>(size_t(row.frames) * 2, 0.25f), 48000, 2};
    auto muxer = open(counting, &audio);
    ASSERT_TRUE(muxer) << export_error_text(muxer.error());
    audio_sends.clear();
    for (const int64_t limit : row.limits) {
      ASSERT_TRUE(push_programme_audio(*muxer, audio, limit, false));
    }
    EXPECT_EQ(audio_sends, row.before_final) << row.frames;
    audio_sends.clear();
    // A limit of 0 shows that the final push ignores the limit and takes everything left.
    ASSERT_TRUE(push_programme_audio(*muxer, audio, 0, true));
    EXPECT_EQ(audio_sends, row.at_final) << row.frames;
  }
}

TEST_F(ProgramMuxerFile, ConformantOutputDropsTheEncodersPriming) {
  const PcmBuffer audio{std::vector<float>(4096, 0.0f), 48000, 2};
  for (const bool conformant : {false, true}) {
    EncodeSpec spec;
    spec.conformant = conformant;
    auto muxer = open(kSoftware, &audio, spec);
    ASSERT_TRUE(muxer) << export_error_text(muxer.error());
    // The skip equals one AAC frame, about 21 ms at 48 kHz. Dropping that much of the programme's
    // start makes up for the priming, which has no edit list to hide it.
    EXPECT_EQ(muxer->audio_skip, conformant ? 1024 : 0);
    EXPECT_EQ(muxer->audio->frame_size, 1024);
    EXPECT_EQ(muxer->audio->context->sample_fmt, AV_SAMPLE_FMT_FLTP);
  }
}

TEST_F(ProgramMuxerFile, AudioOfAnotherLayoutIsRefused) {
  const PcmBuffer stereo{std::vector<float>(4096, 0.0f), 48000, 2};
  // Sample count and rate match the stereo buffer, so the channel count alone causes the refusal.
  const PcmBuffer mono{std::vector<float>(4096, 0.0f), 48000, 1};
  auto muxer = open(kSoftware, &stereo);
  ASSERT_TRUE(muxer) << export_error_text(muxer.error());
  EXPECT_EQ(push_programme_audio(*muxer, mono, INT64_MAX, true),
            std::unexpected(export_ffmpeg_error(AVERROR(EINVAL))));
}

// An av_write_trailer return FFmpeg cannot describe.
constexpr int kUndescribed = -0x7fff0000;

TEST_F(ProgramMuxerFile, ATrailerFailureIsToleratedOnlyWhenItIsSpuriousAndTheFilePlays) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  // The cases below depend on FFmpeg having no text for this code, so that is checked first.
  ASSERT_LT(av_strerror(kUndescribed, text, sizeof text), 0);
  constexpr MuxerSeams spurious{libx264, avcodec_send_frame, avcodec_receive_packet,
                                [](AVFormatContext* output) {
                                  // Writes a real trailer and then reports the odd code, leaving a
                                  // playable file. A genuine failure is passed on, so it cannot be
                                  // mistaken for the spurious one.
                                  const int written = av_write_trailer(output);
                                  return written < 0 ? written : kUndescribed;
                                }};
  // Returns the same code without writing a trailer, so the file cannot be read back and the error
  // reported is the one from reading it.
  constexpr MuxerSeams unwritten{libx264, avcodec_send_frame, avcodec_receive_packet,
                                 [](AVFormatContext*) { return kUndescribed; }};
  // EIO is an error FFmpeg can describe, and it is reported as it stands.
  constexpr MuxerSeams broken{libx264, avcodec_send_frame, avcodec_receive_packet,
                              [](AVFormatContext*) { return AVERROR(EIO); }};
  struct Row {
    const MuxerSeams* seams;
    std::optional<std::string> failure;
  };
  const Row rows[] = {
      {&kSoftware, std::nullopt},
      {&spurious, std::nullopt},
      {&unwritten, "ffmpeg error: Invalid data found when processing input"},
      {&broken, "ffmpeg error: Input/output error"},
  };
  for (const Row& row : rows) {
    auto muxer = open(*row.seams);
    ASSERT_TRUE(muxer) << export_error_text(muxer.error());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_video_frame(*muxer, grey));
    const auto finished = finish_program_render(std::move(*muxer));
    if (row.failure) {
      ASSERT_FALSE(finished);
      EXPECT_EQ(export_error_text(finished.error()), *row.failure);
      continue;
    }
    ASSERT_TRUE(finished) << export_error_text(finished.error());
    // The muxer was moved into the finishing call, so the size is compared with the finished file
    // on disk. No audio was given at opening, hence false.
    EXPECT_EQ(*finished, (FinishedRender{3, false, fs::file_size(dir / "out.mp4")}));
  }
}

}  // namespace
}  // namespace vc
