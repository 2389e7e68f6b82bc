/*
 * Writes an MP4 with a drifting brightness pattern, a 440 Hz stereo tone and a timed text track
 * made from the given cues. The streams are all added before the header, which fixes their list.
 * Each picture is then followed by the sound and captions due by its end, so the tracks advance
 * together. Both encoders are flushed before the last captions and the trailer, and a failed
 * FFmpeg call that is checked ends the work with its error.
 */
#include "core/media/internal/mov_text_sample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <numbers>
#include <vector>

#include "core/media/mov_text.h"

namespace vc {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kRate = 48000;

std::unexpected<FfmpegError> failed(int code) {
  return std::unexpected(ffmpeg_error(code));
}

struct Encoded {
  CodecContextPtr codec;
  // Owned by the format context, so it is valid only while that context lives.
  AVStream* stream = nullptr;
};

std::expected<Encoded, FfmpegError> open_sample_encoder(AVFormatContext* output, const char* name,
                                                        bool video) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) return failed(AVERROR_ENCODER_NOT_FOUND);
  Encoded encoded{CodecContextPtr(avcodec_alloc_context3(codec)), nullptr};
  AVCodecContext* context = encoded.codec.get();
  if (video) {
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so a frame's pts is simply its index; for audio below, one tick is
    // one sample.
    context->time_base = AVRational{1, kFps};
    context->gop_size = kFps;
    // The preset is a private option of the encoder and has to be set before avcodec_open2 to take
    // effect.
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  } else {
    context->sample_rate = kRate;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = AVRational{1, kRate};
    context->bit_rate = 64000;
  }
  // MP4 stores the codec setup once in the file's header rather than in the packets. The flag must
  // be set before the encoder opens, so that the setup is ready when the parameters are copied to
  // the stream.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int code = avcodec_open2(context, codec, nullptr); code < 0) return failed(code);
  encoded.stream = avformat_new_stream(output, nullptr);
  if (encoded.stream == nullptr) return failed(AVERROR_UNKNOWN);
  encoded.stream->time_base = context->time_base;
  if (const int code = avcodec_parameters_from_context(encoded.stream->codecpar, context);
      code < 0) {
    return failed(code);
  }
  return encoded;
}

// Sends the frame (none: flush) and writes every packet the encoder gives.
std::expected<void, FfmpegError> encode(AVFormatContext* output, Encoded& encoded,
                                        const AVFrame* frame) {
  if (const int code = avcodec_send_frame(encoded.codec.get(), frame); code < 0) {
    return failed(code);
  }
  PacketPtr packet(av_packet_alloc());
  // One frame may yield no packet or several. EAGAIN means the encoder wants more input and EOF
  // that a flush is finished, so both end the loop as success.
  while (true) {
    const int code = avcodec_receive_packet(encoded.codec.get(), packet.get());
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
    if (code < 0) return failed(code);
    // The muxer may replace the stream's time base when it writes the header. If it picked
    // 1/12800, picture 3 at 1/25 would become 1536.
    av_packet_rescale_ts(packet.get(), encoded.codec->time_base, encoded.stream->time_base);
    packet->stream_index = encoded.stream->index;
    // The call takes over the packet's data and leaves it blank, so the same packet serves the
    // next turn.
    if (const int written = av_interleaved_write_frame(output, packet.get()); written < 0) {
      return failed(written);
    }
  }
}

void paint(AVFrame* frame, int64_t index) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Brightness stays within 16 to 235, and each picture shifts the pattern by 4 steps. For x
      // 100, y 100 and index 10 the sum 240 wraps to 20 and gives 36.
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<uint8_t>((x + y + index * 4) % 220 + 16);
    }
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < kHeight / 2; ++y) {
      // Colour planes have half the width and height. Rows are filled one at a time because
      // linesize may be larger than the visible width.
      std::fill_n(frame->data[plane] + y * frame->linesize[plane], kWidth / 2,
                  static_cast<uint8_t>(plane == 1 ? 100 : 150));
    }
  }
}

void tone(AVFrame* frame, int64_t first_sample) {
  for (int i = 0; i < frame->nb_samples; ++i) {
    // Time comes from the absolute sample number, so the wave runs on across frame borders without
    // a jump.
    const double t = double(first_sample + i) / kRate;
    const auto value = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 440 * t));
    for (int channel = 0; channel < 2; ++channel) {
      reinterpret_cast<float*>(frame->data[channel])[i] = value;
    }
  }
}

}  // namespace

std::expected<void, FfmpegError> write_mov_text_sample_mp4(const std::string& path,
                                                           std::span<const CaptionSpan> cues,
                                                           int64_t duration_ms) {
  init_ffmpeg();
  AVFormatContext* raw = nullptr;
  if (const int code = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
      code < 0) {
    return failed(code);
  }
  OutputPtr output(raw);
  auto video = open_sample_encoder(output.get(), "libx264", true);
  if (!video) return std::unexpected(video.error());
  auto audio = open_sample_encoder(output.get(), "aac", false);
  if (!audio) return std::unexpected(audio.error());
  auto captions = add_mov_text_stream(output.get(), {cues.begin(), cues.end()});
  if (!captions) return std::unexpected(captions.error());
  if (const int code = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); code < 0) {
    return failed(code);
  }
  if (const int code = avformat_write_header(output.get(), nullptr); code < 0) return failed(code);
  // Read only after the header is written, since writing it may change the stream's time base.
  captions->time_base = output->streams[captions->stream_index]->time_base;

  FramePtr picture(av_frame_alloc());
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = kWidth;
  picture->height = kHeight;
  FramePtr sound(av_frame_alloc());
  sound->format = AV_SAMPLE_FMT_FLTP;
  sound->sample_rate = kRate;
  // Known only once the encoder is open; it is the number of samples the encoder takes per frame.
  sound->nb_samples = audio->codec->frame_size;
  av_channel_layout_default(&sound->ch_layout, 2);
  if (av_frame_get_buffer(picture.get(), 0) < 0 || av_frame_get_buffer(sound.get(), 0) < 0) {
    return failed(AVERROR(ENOMEM));
  }
  // Whole pictures only: 1000 ms gives 25, 1030 ms also gives 25, and less than 40 ms gives none.
  const int64_t frames = duration_ms * kFps / 1000;
  int64_t samples = 0;
  for (int64_t i = 0; i < frames; ++i) {
    // The encoder may still hold the last picture's buffer. This makes a private copy in that
    // case, so painting does not alter a frame already sent.
    if (av_frame_make_writable(picture.get()) < 0) return failed(AVERROR(ENOMEM));
    paint(picture.get(), i);
    picture->pts = i;
    if (auto sent = encode(output.get(), *video, picture.get()); !sent) return sent;
    // audio up to the video's time, so the muxer interleaves
    while (samples * kFps < (i + 1) * kRate) {
      if (av_frame_make_writable(sound.get()) < 0) return failed(AVERROR(ENOMEM));
      tone(sound.get(), samples);
      sound->pts = samples;
      // Sound advances in whole frames and may run slightly past the picture. With 1024 samples a
      // frame, the first picture ends at 1920 and takes two frames, 2048; the second ends at 3840
      // and takes two more.
      samples += sound->nb_samples;
      if (auto sent = encode(output.get(), *audio, sound.get()); !sent) return sent;
    }
    // The time passed is the end of this picture in milliseconds: 40 for the first, 80 for the
    // second.
    if (auto written = write_mov_text_packet(*captions, output.get(), (i + 1) * 1000 / kFps);
        !written) {
      return written;
    }
  }
  // Encoders hold frames back, so without these flushes the last pictures and sound would be lost.
  if (auto flushed = encode(output.get(), *video, nullptr); !flushed) return flushed;
  if (auto flushed = encode(output.get(), *audio, nullptr); !flushed) return flushed;
  if (auto written = write_mov_text_packet(*captions, output.get(), INT64_MAX); !written) {
    return written;
  }
  // Must follow the last packet: MP4 gets its sample tables here, and without them players cannot
  // read the file.
  if (const int code = av_write_trailer(output.get()); code < 0) return failed(code);
  return {};
}

}  // namespace vc
