// One decoded audio frame converted to planar float at the output rate and
// layout, and the part of it that falls inside a wanted run of samples.
#pragma once

extern "C" {
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "core/media/ffmpeg.h"

namespace vc {

struct ResamplerFreer {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// The format a decode produced.
struct DecodedAudioFormat {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  bool operator==(const DecodedAudioFormat&) const = default;
};

// From the decoder's sample format, the default layout of its channel count
// and its rate, to planar float in the output layout at the output rate.
[[nodiscard]] std::expected<ResamplerPtr, FfmpegError> open_resampler(
    const AVCodecContext& decoder, uint32_t output_rate, const AVChannelLayout& output_layout);

// Labels a decoded frame with the default layout of the channel count the
// decoder was opened with, which is what the resampler takes. A frame with
// another count is refused as changed input, like a change of rate.
[[nodiscard]] std::expected<void, FfmpegError> label_decoded_frame(AVFrame& frame,
                                                                   int decoder_channels);

// Room for everything one conversion of the frame can give: output rate ×
// input samples / max(decoder rate, 1), in 64 bits and truncated, + 1024.
int64_t resampled_frame_capacity(uint32_t output_rate, int64_t input_samples,
                                 uint32_t decoder_rate);

// Converts one frame (none: drains what the resampler holds) into a new
// planar float frame of that capacity.
[[nodiscard]] std::expected<FramePtr, FfmpegError> convert_audio_frame(
    SwrContext& resampler, const AVFrame* input, int64_t capacity, uint32_t output_rate,
    const AVChannelLayout& output_layout);

// The run of output samples a range decode keeps: skip samples counted from
// the first sample after the seek, then wanted samples. position counts the
// samples produced since the seek.
struct RangeTrim {
  int64_t skip = 0;
  int64_t wanted = 0;
  int64_t position = 0;
  bool complete() const { return position >= skip + wanted; }
};

// Appends samples [lo, hi) of the frame's planes interleaved to the output,
// lo and hi clamped to the frame.
void append_interleaved(const AVFrame& frame, int channels, int64_t lo, int64_t hi,
                        std::vector<float>& output);

// Appends the part of a planar float frame inside the kept run, interleaved,
// and advances the position by the frame's samples. Whether the run is
// complete; a frame of 0 samples changes nothing and answers not complete.
bool trim_frame_into_range(const AVFrame& frame, int channels, RangeTrim& trim,
                           std::vector<float>& output);

// convert_audio_frame with the capacity rule, then trim_frame_into_range.
[[nodiscard]] std::expected<bool, FfmpegError> resample_audio_frame(
    const AVFrame& input, SwrContext& resampler, uint32_t decoder_rate, uint32_t output_rate,
    const AVChannelLayout& output_layout, RangeTrim& trim, std::vector<float>& output);

}  // namespace vc
