// Trial opens of encoders and the probe of the hardware decode devices and
// H.264 encoders, on which the export encoder choice rests.
#pragma once

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/hw_accel.h"

namespace vc {

// What each kind is: the display name of messages, the device type its decode
// role creates (Linux stands VAAPI where the other platform has D3D11VA), its
// H.264 encoder and its family (a decoder and an encoder of one family can
// share frames).
struct HwKindFacts {
  HwKind kind;
  std::string_view display_name;
  std::optional<AVHWDeviceType> decode_device;
  std::string_view h264_encoder;  // empty: none
  uint8_t family;
};

inline constexpr HwKindFacts kHwKinds[] = {
    {HwKind::VideoToolbox, "VideoToolbox", std::nullopt, "h264_videotoolbox", 0},
    {HwKind::NvdecCuvid, "NvdecCuvid", AV_HWDEVICE_TYPE_CUDA, "", 1},
    {HwKind::IntelQsv, "IntelQsv", AV_HWDEVICE_TYPE_QSV, "h264_qsv", 2},
    {HwKind::Vulkan, "Vulkan", AV_HWDEVICE_TYPE_VULKAN, "", 4},
    {HwKind::D3d11va, "D3d11va", AV_HWDEVICE_TYPE_VAAPI, "", 3},
    {HwKind::Nvenc, "Nvenc", AV_HWDEVICE_TYPE_CUDA, "h264_nvenc", 1},
    {HwKind::Amf, "Amf", std::nullopt, "h264_amf", 3},
};

const HwKindFacts& hw_kind_facts(HwKind kind);
inline std::string_view hw_kind_name(HwKind kind) {
  return hw_kind_facts(kind).display_name;
}

// Opens the named encoder at that size, NV12, time base 1/30 (and the bit rate
// when one is given), then frees it. The failure texts: "NAME not in the
// linked FFmpeg build", "NAME encoder context: …", "NAME failed to open: …".
[[nodiscard]] std::expected<void, std::string> try_open_video_encoder(
    std::string_view name, int width, int height, std::optional<int64_t> bit_rate = std::nullopt);

// Opens the named audio encoder at that rate and channel count (0 counts as 1
// for both) with FFmpeg's default layout for the count, then frees it; the
// sample format is the encoder's first. Failure texts as for video.
[[nodiscard]] std::expected<void, std::string> try_open_audio_encoder(std::string_view name,
                                                                      uint32_t sample_rate,
                                                                      uint16_t channels,
                                                                      int64_t bit_rate);

using HwRole = CodecOperation;

// Decode: creates the kind's device and releases it at once ("NAME not
// supported on Linux" without one; "av_hwdevice_ctx_create returned CODE").
// Encode: trial-opens the kind's H.264 encoder at 128 × 128 ("NAME has no
// H.264 encoder" without one).
[[nodiscard]] std::expected<void, std::string> probe_hw_kind(HwKind kind, HwRole role);

struct HwAttempt {
  HwKind kind;
  std::optional<std::string> failure;  // none: it worked
  bool operator==(const HwAttempt&) const = default;
};

struct HwProbeReport {
  std::vector<HwAttempt> decode_attempts;
  std::vector<HwAttempt> encoder_attempts;
  std::optional<HwKind> decode_kind;       // the first that worked
  std::optional<HwKind> encoder_kind;      // the first that worked
  std::optional<bool> different_families;  // unset (counts as true) when either is missing
};

// Told of each attempt as it ends: the kind, its role and the failure text
// (none: it worked).
using HwAttemptSink =
    std::function<void(HwKind kind, HwRole role, const std::optional<std::string>& failure)>;
// One attempt; probe_hw_kind, which tests replace.
using HwAttemptFn = std::function<std::expected<void, std::string>(HwKind kind, HwRole role)>;

// Decode kinds NvdecCuvid, IntelQsv, Vulkan, D3d11va, then the encoders of
// Nvenc, Amf, IntelQsv, each list stopping at its first success. Runs anew at
// every call and never fails.
HwProbeReport probe_hardware_codecs(const HwAttemptSink& on_attempt = {},
                                    const HwAttemptFn& attempt = probe_hw_kind);

}  // namespace vc
