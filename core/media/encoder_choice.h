// The encoders that exports use, chosen once per process. Linux has no system
// encoders: FFmpeg's libx264 stands where the other platform uses "h264_mf",
// and FFmpeg's native "aac" where it uses "aac_mf".
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/media/hw_probe.h"

namespace vc {

inline constexpr std::string_view kSoftwareH264Encoder = "libx264";
inline constexpr std::string_view kAacEncoder = "aac";

// The first of the hardware H.264 encoders the probe found that opens again,
// else libx264 when it opens, else none. Recorded in the export-encoder slot of
// media_diagnostics(), fell_back set when a hardware encoder was found but the
// software one is used. Computed once.
std::optional<std::string_view> chosen_h264_encoder();

// The same choice from a probe report and a trial open, without the record.
struct H264Choice {
  std::string_view name;
  bool fell_back = false;
};
std::optional<H264Choice> choose_h264_encoder(
    const HwProbeReport& report, const std::function<bool(std::string_view name)>& opens);

// Whether the AAC encoder opens at 48000 Hz stereo, 128 kb/s. Computed once.
bool aac_mf_usable();

}  // namespace vc
