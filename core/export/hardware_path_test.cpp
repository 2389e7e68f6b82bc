/*
 * Tests the hardware export path without a GPU, by replacing its seams and passing frames that
 * merely carry a device pixel format. Eligibility is checked against made-up probe reports, with a
 * count of how often the probe ran. The sink tests call hardware_sink directly, one call per
 * decoded frame, and read the outcome from the sink's fields, the progress state and a Recorder
 * that the fake muxer functions write to. The last test covers the decode walk's refusal of an
 * empty plan.
 */
#include "core/export/hardware_path.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <string>
#include <vector>

#include "core/export/internal/muxer_seams.h"

namespace vc {
namespace {

// Works out the family verdict from the two kinds as given, so NVDEC with NVENC counts as one
// family and Quick Sync with NVENC as two.
HwProbeReport paired(HwKind decode, HwKind encode) {
  HwProbeReport report;
  report.decode_kind = decode;
  report.encoder_kind = encode;
  report.different_families = hw_kind_facts(decode).family != hw_kind_facts(encode).family;
  return report;
}

// Each refused case spoils one check and keeps the others favourable, so the refusal can be laid
// to that check. A probe count of 0 shows that the refusal came before the probe was run.
TEST(HardwarePathEligible, RefusesAtTheFirstFailedCheck) {
  struct Case {
    const char* what;
    VideoRenderOptions options;
    bool candidates;
    std::optional<std::string_view> encoder;
    HwProbeReport report;
    bool eligible;
    int probes;  // how often the probe ran
  };
  // Leaves the hardware decode flag off, so the candidates' answer decides: with false it is
  // refused, with true it goes through.
  VideoRenderOptions plain;
  VideoRenderOptions asked;
  asked.decode.hw_decode = true;
  VideoRenderOptions preset = asked;
  preset.decode.size = VideoSize{1080, 1920};
  VideoRenderOptions crop = asked;
  crop.decode.crop_position = 0.5;
  const HwProbeReport nvidia = paired(HwKind::NvdecCuvid, HwKind::Nvenc);
  const Case cases[] = {
      {"a preset", preset, true, "h264_nvenc", nvidia, false, 0},
      {"a crop", crop, true, "h264_nvenc", nvidia, false, 0},
      {"no hardware decode asked", plain, false, "h264_nvenc", nvidia, false, 0},
      {"no encoder", asked, true, std::nullopt, nvidia, false, 0},
      {"different families", asked, true, "h264_nvenc", paired(HwKind::IntelQsv, HwKind::Nvenc),
       false, 1},
      {"no pair", asked, true, "libx264", HwProbeReport{}, false, 1},
      {"NVDEC with NVENC", asked, false, "h264_nvenc", nvidia, true, 1},
      {"candidates without the flag", plain, true, "h264_nvenc", nvidia, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int probes = 0;
    // The lambdas refer to the loop's case and counter, which is sound because the seams are used
    // only within the same pass of the loop.
    const HardwarePathSeams seams{
        .candidates = [&] { return c.candidates; },
        .chosen_encoder = [&] { return c.encoder; },
        .probe =
            [&] {
              ++probes;
              return c.report;
            },
    };
    EXPECT_EQ(hardware_path_eligible(c.options, seams), c.eligible);
    EXPECT_EQ(probes, c.probes);
  }
}

// A frame that says it lives on a device, with a small buffer so that it can
// be referenced.
struct FakeHwFrame {
  // Without a buffer in buf[0] the frame would not be reference-counted, and av_frame_ref would
  // try to allocate and copy a picture instead of sharing one. Sixteen bytes are enough because no
  // test reads the picture. The frame owns the buffer, which is released along with it.
  explicit FakeHwFrame(AVPixelFormat format) : frame(av_frame_alloc()) {
    frame->format = format;
    frame->width = 64;
    frame->height = 36;
    frame->buf[0] = av_buffer_alloc(16);
    frame->data[0] = frame->buf[0]->data;
  }
  FramePtr frame;
};

struct Recorder {
  int opened = 0;
  std::vector<int64_t> encoded;  // frames_written before each encode
  std::vector<int64_t> audio_limits;
};

// The seams keep a reference to the recorder, so it must outlive the sink that uses them. No file
// or encoder is involved: the fake muxer holds just the rate and the count of frames written.
HardwareSinkSeams recording_seams(Recorder& recorder) {
  return HardwareSinkSeams{
      .open_muxer = [&recorder](AVRational rate, uint32_t, uint32_t, const PcmBuffer*,
                                const std::filesystem::path&, const AVFrame&,
                                std::vector<CaptionSpan>,
                                const EncodeSpec&) -> std::expected<ProgramMuxer, ExportError> {
        ++recorder.opened;
        ProgramMuxer muxer;
        // The sink works out its audio limit from this muxer, so the rate has to be filled in as a
        // real opening would do.
        muxer.rate = rate;
        return muxer;
      },
      .encode = [&recorder](ProgramMuxer& muxer, AVFrame&) -> std::expected<void, ExportError> {
        // Records the count before raising it, so the list reads as the slot numbers filled,
        // starting at 0. The raised count is what moves the audio limit forward.
        recorder.encoded.push_back(muxer.frames_written++);
        return {};
      },
      .push_audio = [&recorder](ProgramMuxer&, const PcmBuffer&,
                                int64_t limit) -> std::expected<void, ExportError> {
        recorder.audio_limits.push_back(limit);
        return {};
      },
  };
}

TEST(HardwareSink, EachFrameFillsTheSlotsUpToItsOwn) {
  Recorder recorder;
  ExportProgressState progress;
  const PcmBuffer audio{std::vector<float>(48000 * 2), 48000, 2};
  // An output of 1/10 s makes the expected total 100,000 microseconds. At 48,000 samples a second
  // and 30 frames a second, each frame written allows 1,600 more audio samples.
  HardwareSink sink{.loan = {.audio = &audio, .progress = &progress, .output_duration = {1, 10}},
                    .seams = recording_seams(recorder),
                    .rate = AVRational{30, 1}};
  const FakeHwFrame frame(AV_PIX_FMT_CUDA);
  EXPECT_TRUE(hardware_sink(sink, *frame.frame, Rational{0, 1}));
  EXPECT_EQ(recorder.encoded, (std::vector<int64_t>{0}));  // the frame at 0 at once
  EXPECT_EQ(progress.stage, ExportStage::Encoding);
  EXPECT_EQ(progress.total_us, 100'000u);
  EXPECT_TRUE(hardware_sink(sink, *frame.frame, Rational{1, 30}));
  EXPECT_TRUE(hardware_sink(sink, *frame.frame, Rational{2, 30}));
  EXPECT_EQ(recorder.encoded, (std::vector<int64_t>{0, 1, 2}));
  // 1/20 s is one and a half slots at 30 fps, behind slot 2, so nothing is encoded; the audio push
  // still happens and repeats the limit of 4,800.
  EXPECT_TRUE(hardware_sink(sink, *frame.frame, Rational{1, 20}));  // before the last filled slot
  EXPECT_EQ(recorder.encoded.size(), 3u);
  // One frame is encoded three times here to cover the gap, which brings the count to 6 and the
  // audio limit to 9,600.
  EXPECT_TRUE(hardware_sink(sink, *frame.frame, Rational{5, 30}));  // slots 3, 4 and 5
  EXPECT_EQ(recorder.encoded, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(recorder.opened, 1);
  // The audio follows the frames written, also after the frame encoded no time.
  EXPECT_EQ(recorder.audio_limits, (std::vector<int64_t>{1600, 3200, 4800, 4800, 9600}));
  EXPECT_FALSE(sink.fall_back);
  EXPECT_FALSE(sink.error);
}

TEST(HardwareSink, WithoutAGridEveryFrameIsEncodedOnce) {
  Recorder recorder;
  ExportProgressState progress;
  // The rate stays at its default of 0/1, so no grid is made. With a grid, the second and third
  // frames at time 0 would be skipped as already filled.
  HardwareSink sink{.loan = {.progress = &progress}, .seams = recording_seams(recorder)};
  const FakeHwFrame frame(AV_PIX_FMT_QSV);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(hardware_sink(sink, *frame.frame, Rational{0, 1}));
  EXPECT_EQ(recorder.encoded.size(), 3u);
}

TEST(HardwareSink, FirstFramesThatCannotStayOnTheDeviceFallBack) {
  // The chosen encoder is of another family than VAAPI's frames.
  static const MuxerSeams nvenc_chosen{
      .chosen_encoder = []() -> std::optional<std::string_view> { return "h264_nvenc"; },
      .send_frame = &avcodec_send_frame,
      .receive_packet = &avcodec_receive_packet,
      .write_trailer = &av_write_trailer,
  };
  HardwareSinkSeams seams = ffmpeg_hardware_sink_seams();
  seams.open_muxer = [](AVRational rate, uint32_t width, uint32_t height, const PcmBuffer* audio,
                        const std::filesystem::path& path, const AVFrame& first,
                        std::vector<CaptionSpan> spans, const EncodeSpec& spec) {
    return open_program_muxer_with(nvenc_chosen, rate, width, height, audio, path, &first,
                                   std::move(spans), spec);
  };
  // VAAPI passes the hardware frame check and falls back because the real muxer opening finds no
  // fitting encoder. The other two formats are turned away by the frame check, before any opening
  // is tried.
  for (const AVPixelFormat format : {AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE}) {
    SCOPED_TRACE(static_cast<int>(format));
    ExportProgressState progress;
    // Rate and size are given by hand because no decode walk runs here to set them.
    HardwareSink sink{.loan = {.path = "never-written.mp4", .progress = &progress},
                      .seams = seams,
                      .rate = AVRational{30, 1},
                      .width = 64,
                      .height = 36};
    const FakeHwFrame frame(format);
    EXPECT_FALSE(hardware_sink(sink, *frame.frame, Rational{0, 1}));
    EXPECT_TRUE(sink.fall_back);
    EXPECT_FALSE(sink.error);
    EXPECT_FALSE(sink.muxer);
    // The stage is still unset, so a software run that follows starts from untouched progress.
    EXPECT_FALSE(progress.stage);  // never reached "encoding"
  }
}

TEST(HardwareSink, CancelAndFailuresStopTheWalk) {
  Recorder recorder;
  ExportProgressState progress;
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  HardwareSink cancelled{.loan = {.cancel = cancel, .progress = &progress},
                         .seams = recording_seams(recorder)};
  const FakeHwFrame frame(AV_PIX_FMT_CUDA);
  EXPECT_FALSE(hardware_sink(cancelled, *frame.frame, Rational{0, 1}));
  EXPECT_TRUE(cancelled.aborted);
  // The cancel flag was already set at the first frame, so the muxer must not have been opened.
  EXPECT_EQ(recorder.opened, 0);

  HardwareSink failing{.loan = {.progress = &progress}, .seams = recording_seams(recorder)};
  // The muxer opens normally and the first encode fails. From that point a failure is an error of
  // the export, passed on unchanged, and no longer a reason to fall back.
  failing.seams.encode = [](ProgramMuxer&, AVFrame&) -> std::expected<void, ExportError> {
    return std::unexpected(export_ffmpeg_error(AVERROR(EIO)));
  };
  EXPECT_FALSE(hardware_sink(failing, *frame.frame, Rational{0, 1}));
  EXPECT_EQ(failing.error, export_ffmpeg_error(AVERROR(EIO)));
  EXPECT_FALSE(failing.fall_back);
}

TEST(DecodeHardwareSegments, NeedsAPlaySegment) {
  ExportProgressState progress;
  HardwareSink sink{.loan = {.progress = &progress}};
  uint64_t damaged = 0;
  const auto walked =
      decode_hardware_segments({}, "absent.mp4", VideoRenderOptions{}, sink, damaged);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error(), MediaError{NoPlaySegments{}});
}

}  // namespace
}  // namespace vc
