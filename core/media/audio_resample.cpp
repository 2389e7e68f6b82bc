/*
 * Converts decoded frames to planar float and collects the wanted run of samples as interleaved
 * float. A caller labels each decoded frame, passes it to resample_audio_frame, and after the last
 * one drains the resampler with convert_audio_frame and a null input, trimming those frames too.
 * The SwrContext and the RangeTrim carry state from frame to frame, so both must see the frames of
 * one run in order.
 */
#include "core/media/audio_resample.h"

#include <algorithm>

namespace vc {

std::expected<ResamplerPtr, FfmpegError> open_resampler(const AVCodecContext& decoder,
                                                        uint32_t output_rate,
                                                        const AVChannelLayout& output_layout) {
  AVChannelLayout input_layout{};
  // The layout is made from the channel count alone. label_decoded_frame must use the same rule,
  // because swr_convert_frame refuses a frame whose layout differs from the one configured here.
  av_channel_layout_default(&input_layout, decoder.ch_layout.nb_channels);
  SwrContext* made = nullptr;
  // FFmpeg 5.1 declares the layouts non-const but only copies them.
  const int set =
      swr_alloc_set_opts2(&made, const_cast<AVChannelLayout*>(&output_layout), AV_SAMPLE_FMT_FLTP,
                          static_cast<int>(output_rate), &input_layout, decoder.sample_fmt,
                          decoder.sample_rate, 0, nullptr);
  // The context has its own copy by now; releasing before the status check covers the failure path
  // as well.
  av_channel_layout_uninit(&input_layout);
  ResamplerPtr resampler(made);
  if (set < 0) return std::unexpected(ffmpeg_error(set));
  if (const int ready = swr_init(resampler.get()); ready < 0) {
    return std::unexpected(ffmpeg_error(ready));
  }
  return resampler;
}

std::expected<void, FfmpegError> label_decoded_frame(AVFrame& frame, int decoder_channels) {
  // If the decoder was opened with 2 channels, a frame with 6 stops here instead of being
  // relabelled as stereo.
  if (frame.ch_layout.nb_channels != decoder_channels) {
    return std::unexpected(ffmpeg_error(AVERROR_INPUT_CHANGED));
  }
  // av_channel_layout_default overwrites the struct without freeing it, so a channel map the frame
  // may own has to go first.
  av_channel_layout_uninit(&frame.ch_layout);
  av_channel_layout_default(&frame.ch_layout, decoder_channels);
  return {};
}

int64_t resampled_frame_capacity(uint32_t output_rate, int64_t input_samples,
                                 uint32_t decoder_rate) {
  // Multiplying before dividing keeps the fraction until the end: 16000 × 1024 / 44100 is 371
  // after truncation, and 1395 with the 1024 spare samples for what the resampler still holds.
  return int64_t{output_rate} * input_samples / std::max<int64_t>(decoder_rate, 1) + 1024;
}

std::expected<FramePtr, FfmpegError> convert_audio_frame(SwrContext& resampler,
                                                         const AVFrame* input, int64_t capacity,
                                                         uint32_t output_rate,
                                                         const AVChannelLayout& output_layout) {
  FramePtr output(av_frame_alloc());
  if (!output) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  output->format = AV_SAMPLE_FMT_FLTP;
  // nb_samples is an int, so a larger capacity is cut to INT32_MAX. Format, count and layout must
  // all be set before av_frame_get_buffer, which sizes the planes from them.
  output->nb_samples = static_cast<int>(std::min<int64_t>(capacity, INT32_MAX));
  output->sample_rate = static_cast<int>(output_rate);
  if (const int copied = av_channel_layout_copy(&output->ch_layout, &output_layout); copied < 0) {
    return std::unexpected(ffmpeg_error(copied));
  }
  if (const int allocated = av_frame_get_buffer(output.get(), 0); allocated < 0) {
    return std::unexpected(ffmpeg_error(allocated));
  }
  // On entry nb_samples is the room in the output; on return it is the number of samples written,
  // which can be 0.
  if (const int converted = swr_convert_frame(&resampler, output.get(), input); converted < 0) {
    return std::unexpected(ffmpeg_error(converted));
  }
  return output;
}

void append_interleaved(const AVFrame& frame, int channels, int64_t lo, int64_t hi,
                        std::vector<float>& output) {
  // Bounds may lie outside the frame on either side, even below 0; a range wholly outside
  // collapses to an empty one.
  lo = std::clamp<int64_t>(lo, 0, frame.nb_samples);
  hi = std::clamp<int64_t>(hi, 0, frame.nb_samples);
  if (lo >= hi || channels <= 0) return;
  const size_t first = output.size();
  const size_t width = static_cast<size_t>(channels);
  output.resize(first + static_cast<size_t>(hi - lo) * width);
  // Taken after the resize, which may move the storage.
  float* out = output.data() + first;
  for (size_t c = 0; c < width; ++c) {
    const float* plane = reinterpret_cast<const float*>(frame.extended_data[c]);
    // With 2 channels and lo 100, sample 100 of plane 1 goes to out[1] and sample 101 to out[3].
    // The frame must have at least as many planes as channels.
    for (int64_t i = lo; i < hi; ++i) out[static_cast<size_t>(i - lo) * width + c] = plane[i];
  }
}

bool trim_frame_into_range(const AVFrame& frame, int channels, RangeTrim& trim,
                           std::vector<float>& output) {
  const int64_t samples = frame.nb_samples;
  if (samples <= 0) return false;
  // Subtracting the position turns run numbers into frame numbers. With skip 1000, wanted 50 and
  // position 1024 the range is [-24, 26), which the clamp cuts to [0, 26).
  append_interleaved(frame, channels, trim.skip - trim.position,
                     trim.skip + trim.wanted - trim.position, output);
  // The position moves after the append, whose bounds need the old value, and it also moves when
  // nothing was kept.
  trim.position += samples;
  return trim.complete();
}

std::expected<bool, FfmpegError> resample_audio_frame(const AVFrame& input, SwrContext& resampler,
                                                      uint32_t decoder_rate, uint32_t output_rate,
                                                      const AVChannelLayout& output_layout,
                                                      RangeTrim& trim, std::vector<float>& output) {
  std::expected<FramePtr, FfmpegError> converted = convert_audio_frame(
      resampler, &input, resampled_frame_capacity(output_rate, input.nb_samples, decoder_rate),
      output_rate, output_layout);
  if (!converted) return std::unexpected(converted.error());
  // True tells the caller that the run is complete and no further frame is needed.
  return trim_frame_into_range(**converted, output_layout.nb_channels, trim, output);
}

}  // namespace vc
