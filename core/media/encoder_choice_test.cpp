#include "core/media/encoder_choice.h"

#include <gtest/gtest.h>

#include "core/media/media_diagnostics.h"

namespace vc {
namespace {

TEST(EncoderTrial, OpensKnownEncodersAndNamesTheOthers) {
  EXPECT_TRUE(try_open_video_encoder("libx264", 128, 128));
  // A name FFmpeg does not know fails with its own text, before any FFmpeg error code comes into
  // play.
  EXPECT_EQ(try_open_video_encoder("h264_nosuch", 128, 128),
            std::unexpected(std::string("h264_nosuch not in the linked FFmpeg build")));
  // MJPEG takes no NV12 pictures. (A failed libx264 open would do as well, but
  // libx264 leaks on that path, which the sanitizer build reports.)
  EXPECT_EQ(try_open_video_encoder("mjpeg", 128, 128),
            std::unexpected(std::string("mjpeg failed to open: Invalid argument")));
  EXPECT_EQ(try_open_video_encoder("aac", 128, 128),
            std::unexpected(std::string("aac encoder context: Invalid argument")));
  EXPECT_TRUE(try_open_audio_encoder("aac", 48000, 2, 128000));
}

TEST(HwProbe, KindsWithoutADeviceOrAnEncoderSaySo) {
  EXPECT_EQ(probe_hw_kind(HwKind::VideoToolbox, HwRole::Decode),
            std::unexpected(std::string("VideoToolbox not supported on Linux")));
  EXPECT_EQ(probe_hw_kind(HwKind::Vulkan, HwRole::Encode),
            std::unexpected(std::string("Vulkan has no H.264 encoder")));
  // For encoding, the missing encoder in the FFmpeg build is what gets reported, not the platform
  // as for decoding above.
  EXPECT_EQ(probe_hw_kind(HwKind::VideoToolbox, HwRole::Encode),
            std::unexpected(std::string("h264_videotoolbox not in the linked FFmpeg build")));
  EXPECT_EQ(hw_kind_name(HwKind::D3d11va), "D3d11va");
}

// Whatever this machine has, the report keeps the probe order and stops at
// the first kind that worked.
TEST(HwProbe, ReportFollowsTheProbeOrder) {
  const HwProbeReport report = probe_hardware_codecs();
  const HwKind decode_order[] = {HwKind::NvdecCuvid, HwKind::IntelQsv, HwKind::Vulkan,
                                 HwKind::D3d11va};
  ASSERT_FALSE(report.decode_attempts.empty());
  for (size_t i = 0; i < report.decode_attempts.size(); ++i) {
    EXPECT_EQ(report.decode_attempts[i].kind, decode_order[i]);
    const bool last = i + 1 == report.decode_attempts.size();
    // An attempt without a failure text is a success. It may only be the last one, and only when
    // decode_kind is set; if all attempts failed, each must carry a text.
    EXPECT_EQ(!report.decode_attempts[i].failure, last && report.decode_kind.has_value());
  }
  const HwKind encoder_order[] = {HwKind::Nvenc, HwKind::Amf, HwKind::IntelQsv};
  ASSERT_FALSE(report.encoder_attempts.empty());
  for (size_t i = 0; i < report.encoder_attempts.size(); ++i) {
    EXPECT_EQ(report.encoder_attempts[i].kind, encoder_order[i]);
  }
  // Comparing the two families needs both a decoder and an encoder, so the value is absent when
  // either is.
  EXPECT_EQ(report.different_families.has_value(),
            report.decode_kind.has_value() && report.encoder_kind.has_value());
}

TEST(EncoderChoice, HardwareFirstThenLibx264) {
  auto opens_only = [](std::vector<std::string_view> names) {
    // The list is captured by copy because the returned function outlives the parameter of
    // opens_only.
    return [names](std::string_view name) { return std::ranges::count(names, name) > 0; };
  };
  HwProbeReport nvenc;
  nvenc.encoder_kind = HwKind::Nvenc;
  struct Case {
    const HwProbeReport* report;
    std::vector<std::string_view> opening;
    std::optional<std::string_view> name;
    bool fell_back;
  };
  const HwProbeReport nothing;
  // The cases cover hardware that opens, hardware that was found but no longer opens, no hardware
  // found, and nothing opening. In the third, h264_nvenc would open but is not tried, as the
  // report names no kind, and libx264 does not count as a fallback.
  const Case cases[] = {
      {&nvenc, {"h264_nvenc", "libx264"}, "h264_nvenc", false},
      {&nvenc, {"libx264"}, "libx264", true},
      {&nothing, {"h264_nvenc", "libx264"}, "libx264", false},
      {&nothing, {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<H264Choice> choice = choose_h264_encoder(*c.report, opens_only(c.opening));
    EXPECT_EQ(choice ? std::optional(choice->name) : std::nullopt, c.name);
    if (choice) {
      EXPECT_EQ(choice->fell_back, c.fell_back);
    }
  }
}

// No GPU here: the export encoder is libx264, recorded in the diagnostics.
TEST(EncoderChoice, OnThisMachineIsLibx264AndIsRecorded) {
  // With a hardware encoder the choice depends on the machine, so the fixed expectations below
  // hold only without one.
  if (probe_hardware_codecs().encoder_kind) GTEST_SKIP() << "a hardware H.264 encoder opens here";
  EXPECT_EQ(chosen_h264_encoder(), "libx264");
  // The record is written by the first chosen_h264_encoder() call in the process, so this check
  // must follow the call above.
  EXPECT_EQ(media_diagnostics().export_encoder_choice(), (EncoderChoice{"libx264", false}));
  EXPECT_TRUE(aac_mf_usable());
}

TEST(MediaDiagnostics, SlotsStartUnwrittenAndKeepTheLatestValue) {
  MediaDiagnostics diagnostics;
  EXPECT_EQ(diagnostics.last_decode_backend(), std::nullopt);
  EXPECT_EQ(diagnostics.last_scale_backend(), std::nullopt);
  EXPECT_EQ(diagnostics.export_encoder_choice(), std::nullopt);
  diagnostics.record_decode_backend(SoftwareUse{});
  EXPECT_EQ(diagnostics.last_decode_backend(), BackendUse(SoftwareUse{}));
  diagnostics.record_decode_backend(HardwareUse{"Vulkan"});
  diagnostics.record_scale_backend(SoftwareUse{"no hardware scaler"});
  // The second decode record replaces the software one, and the scale record beside it leaves the
  // decode slot alone.
  EXPECT_EQ(diagnostics.last_decode_backend(), BackendUse(HardwareUse{"Vulkan"}));
  EXPECT_EQ(diagnostics.last_scale_backend(), BackendUse(SoftwareUse{"no hardware scaler"}));
}

}  // namespace
}  // namespace vc
