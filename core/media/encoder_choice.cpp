/*
 * Picks the H.264 encoder for exports and checks the AAC one by opening each for trial.
 * choose_h264_encoder holds the decision and takes the trial open as a function, so it can run
 * without real encoders; chosen_h264_encoder feeds it the hardware probe and keeps the result for
 * the process.
 */
#include "core/media/encoder_choice.h"

#include <mutex>
#include <string>

#include "core/media/ffmpeg.h"
#include "core/media/media_diagnostics.h"

namespace vc {

std::optional<H264Choice> choose_h264_encoder(
    const HwProbeReport& report, const std::function<bool(std::string_view name)>& opens) {
  if (report.encoder_kind) {
    const std::string_view hardware = hw_kind_facts(*report.encoder_kind).h264_encoder;
    if (!hardware.empty() && opens(hardware)) return H264Choice{hardware, false};
  }
  if (opens(kSoftwareH264Encoder)) {
    // Falling back means a hardware kind was probed but not used; with no such kind, libx264 is
    // the plain first choice.
    return H264Choice{kSoftwareH264Encoder, report.encoder_kind.has_value()};
  }
  return std::nullopt;
}

std::optional<std::string_view> chosen_h264_encoder() {
  static std::once_flag once;
  static std::optional<std::string_view> chosen;
  std::call_once(once, [] {
    const std::optional<H264Choice> choice = choose_h264_encoder(
        probe_hardware_codecs(),
        [](std::string_view name) { return try_open_video_encoder(name, 128, 128).has_value(); });
    // With no encoder, nothing is recorded and later calls return none without trying again.
    if (!choice) return;
    chosen = choice->name;
    media_diagnostics().record_export_encoder(
        EncoderChoice{std::string(choice->name), choice->fell_back});
  });
  return chosen;
}

bool aac_mf_usable() {
  static std::once_flag once;
  static bool usable = false;
  std::call_once(once, [] {
    init_ffmpeg();
    usable = try_open_audio_encoder(kAacEncoder, 48000, 2, 128000).has_value();
  });
  return usable;
}

}  // namespace vc
