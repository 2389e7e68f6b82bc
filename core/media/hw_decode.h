// The decode side of hardware acceleration: whether it is asked for, how many
// software decode threads to use, attaching a hardware device to a decoder,
// and scaling hardware frames on their device.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "core/media/ffmpeg.h"
#include "core/media/hw_accel.h"

namespace vc {

struct BufferRefFreer {
  void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefFreer>;

// VELLUMCAST_HWDECODE is exactly "1" or "true".
bool hwdecode_requested();

// VELLUMCAST_DECODE_THREADS when it is a number other than 0, else the
// processor count capped at 4 (1 when it cannot be read).
unsigned decode_thread_count();

// The decode kinds in the order they are tried.
inline constexpr HwKind kHwDecodeOrder[] = {HwKind::NvdecCuvid, HwKind::IntelQsv, HwKind::Vulkan,
                                            HwKind::D3d11va};

// The first decode kind whose device can be created, if any.
std::optional<HwKind> first_available_hw_decode_kind();

// False unless hardware decode is requested; then whether a decode kind is
// available. Export allows its hardware path on it.
bool probe_h264_encoder_candidates();

// The pixel format of the kind's hardware surfaces (decode kinds only; VAAPI
// stands for D3D11VA here).
std::optional<AVPixelFormat> hw_surface_format(HwKind kind);

// Whether the format is one of the hardware surface formats frames may come in.
bool is_hw_frame_format(int format);

// The get_format choice of a kind: its surface format when offered, else the
// first offered format (software decode on the same context); none (NONE)
// for an empty or absent list.
AVPixelFormat select_hw_pixel_format(AVPixelFormat surface, const AVPixelFormat* offered);

// Attaches a device of a decode kind to a codec context that is not open yet:
// the decoder's configuration for that device type with the device-context
// method, a new device, hw_device_ctx and get_format set. The device
// reference, or none when nothing was attached.
BufferRefPtr find_hw_decoder_config(HwKind kind, AVCodecContext& context);

// Whether the linked FFmpeg has any device scale filter.
bool hw_scale_filter_available();

// The hardware frame scaled on its device to width × height.
[[nodiscard]] std::expected<FramePtr, FfmpegError> scale_hw_frame(const AVFrame& frame, int width,
                                                                  int height);

}  // namespace vc
