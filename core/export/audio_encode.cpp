/*
 * Encodes a PcmBuffer into an audio file through the FFmpeg libraries. encode_audio_file finds the
 * encoder, opens the output and the codec, writes the header, then feeds the samples in chunks.
 * After each chunk write_encoder_packets moves the finished packets to the muxer; an empty send
 * then flushes the encoder before the trailer closes the file. The steps depend on this order, and
 * the first failing one ends the work with its FFmpeg error.
 */
#include "core/export/audio_encode.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/base/overloaded.h"
#include "core/export/internal/pcm_frame.h"

namespace vc {

namespace {

struct FormatRow {
  AudioFormat format;
  std::string_view name;
  AVSampleFormat sample_format;
};

// WAV takes interleaved 16-bit samples and MP3 one float plane per channel; the chosen format is
// what fill_pcm_frame has to fill.
constexpr FormatRow kFormats[] = {
    {AudioFormat::Wav, "wav", AV_SAMPLE_FMT_S16},
    {AudioFormat::Mp3, "mp3", AV_SAMPLE_FMT_FLTP},
};

// The search result is used without an end check, so each AudioFormat value needs a row in
// kFormats.
const FormatRow& row_of(AudioFormat format) {
  return *std::find_if(std::begin(kFormats), std::end(kFormats),
                       [&](const FormatRow& row) { return row.format == format; });
}

// MP3 is asked for by library name, so no other MP3 encoder in the FFmpeg build is taken instead.
// A null result becomes NoEncoder in encode_audio_file.
const AVCodec* find_encoder(AudioFormat format) {
  return format == AudioFormat::Wav ? avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE)
                                    : avcodec_find_encoder_by_name("libmp3lame");
}

AudioEncodeError ffmpeg_failure(int code) {
  return AudioEncodeError{ffmpeg_error(code)};
}

std::expected<OutputPtr, AudioEncodeError> open_output(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (const int status = avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str());
      status < 0 || raw == nullptr) {
    // A null context with a status that is not negative would otherwise carry no error code to
    // report.
    return std::unexpected(ffmpeg_failure(status < 0 ? status : AVERROR_MUXER_NOT_FOUND));
  }
  // From here on the smart pointer owns the context, so the early returns below release it.
  OutputPtr output(raw);
  // Muxers with this flag do their own input and output and must not be given an opened file.
  if (!(output->oformat->flags & AVFMT_NOFILE)) {
    // "file:" keeps a name such as "pipe:1.wav" a file name, not a protocol.
    const std::string url = "file:" + path;
    if (const int status = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE); status < 0) {
      return std::unexpected(ffmpeg_failure(status));
    }
  }
  return output;
}

}  // namespace

std::string_view audio_export_format_name(AudioFormat format) {
  return row_of(format).name;
}

std::string audio_encode_error_text(const AudioEncodeError& error, AudioFormat format) {
  return std::visit(Overloaded{
                        [&](const NoEncoder&) {
                          return fmt::format("no encoder for {} export in the linked FFmpeg build",
                                             audio_export_format_name(format));
                        },
                        [](const FfmpegError& e) { return "ffmpeg encode error: " + e.text; },
                    },
                    error.cause);
}

std::expected<void, AudioEncodeError> write_encoder_packets(AVCodecContext& encoder,
                                                            AVFormatContext& output,
                                                            int stream_index, uint32_t sample_rate,
                                                            AVRational stream_time_base) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(ffmpeg_failure(AVERROR(ENOMEM)));
  // A rate of 0 would make an invalid time base, so it counts as 1.
  const AVRational encoder_time_base{1, static_cast<int>(std::max<uint32_t>(sample_rate, 1))};
  while (true) {
    const int received = avcodec_receive_packet(&encoder, packet.get());
    // "Try again" means the encoder wants more input; end of stream comes only after the flush.
    // Either way nothing is left to write for now.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    if (received < 0) return std::unexpected(ffmpeg_failure(received));
    if (packet->size == 0) return std::unexpected(ffmpeg_failure(AVERROR_INVALIDDATA));
    packet->stream_index = stream_index;
    // For example, timestamp 1152 at 48000 Hz becomes 338688 in a stream that counts in 1/14112000
    // s.
    av_packet_rescale_ts(packet.get(), encoder_time_base, stream_time_base);
    // The muxer takes over the packet's data and leaves the packet blank, so one allocation serves
    // the whole loop.
    if (const int written = av_interleaved_write_frame(&output, packet.get()); written < 0) {
      return std::unexpected(ffmpeg_failure(written));
    }
  }
}

std::expected<void, AudioEncodeError> encode_audio_file(const PcmBuffer& buffer, AudioFormat format,
                                                        const std::filesystem::path& path,
                                                        std::optional<int64_t> bit_rate) {
  const std::string& name = path.native();
  // FFmpeg takes C strings, so a NUL would cut the path short and a different file would be
  // written.
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(
        AudioEncodeError{FfmpegError{AVERROR(EINVAL), "output path contains a NUL byte"}});
  }
  init_ffmpeg();
  // Zero channels or a zero rate are raised to 1 so that the codec can open and a file without
  // samples can still be written.
  const uint16_t n = std::max<uint16_t>(buffer.channels, 1);
  const uint32_t rate = std::max<uint32_t>(buffer.sample_rate, 1);
  // Looked up before the output is opened, so a missing encoder leaves no empty file behind.
  const AVCodec* codec = find_encoder(format);
  if (codec == nullptr) return std::unexpected(AudioEncodeError{NoEncoder{}});
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, n);

  auto output = open_output(name);
  if (!output) return std::unexpected(output.error());
  CodecContextPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) return std::unexpected(ffmpeg_failure(AVERROR(ENOMEM)));
  encoder->sample_rate = static_cast<int>(rate);
  encoder->sample_fmt = row_of(format).sample_format;
  encoder->time_base = AVRational{1, static_cast<int>(rate)};
  if (const int copied = av_channel_layout_copy(&encoder->ch_layout, &layout); copied < 0) {
    return std::unexpected(ffmpeg_failure(copied));
  }
  if (format == AudioFormat::Mp3) encoder->bit_rate = bit_rate.value_or(kDefaultMp3BitRate);
  // Some containers keep the codec's setup data in their own header. The flag must be set before
  // avcodec_open2 to take effect.
  if ((*output)->oformat->flags & AVFMT_GLOBALHEADER) {
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (!av_codec_is_encoder(codec))
    return std::unexpected(ffmpeg_failure(AVERROR_ENCODER_NOT_FOUND));
  if (const int opened = avcodec_open2(encoder.get(), codec, nullptr); opened < 0) {
    return std::unexpected(ffmpeg_failure(opened));
  }

  AVStream* stream = avformat_new_stream(output->get(), nullptr);
  if (stream == nullptr) return std::unexpected(ffmpeg_failure(AVERROR_UNKNOWN));
  stream->time_base = encoder->time_base;
  // Copied after the codec is open, because opening it fills in values that the muxer needs for
  // the header.
  if (const int copied = avcodec_parameters_from_context(stream->codecpar, encoder.get());
      copied < 0) {
    return std::unexpected(ffmpeg_failure(copied));
  }
  if (const int written = avformat_write_header(output->get(), nullptr); written < 0) {
    return std::unexpected(ffmpeg_failure(written));
  }
  // The muxer may have changed the stream's time base while writing the header.
  const int index = stream->index;
  const AVRational stream_time_base = stream->time_base;

  // A frame size of 0, as PCM encoders report, means that chunks may have any length; 4096 is then
  // used.
  const size_t frame_size =
      encoder->frame_size > 0 ? static_cast<size_t>(encoder->frame_size) : 4096;
  // Integer division drops an incomplete last frame: 10001 stereo samples give 5000 frames, sent
  // as 4096 and 904 when the chunk is 4096. Zero channels give no frames and no division by zero.
  const size_t frames = buffer.channels == 0 ? 0 : buffer.samples.size() / buffer.channels;
  for (size_t done = 0; done < frames;) {
    const size_t chunk = std::min(frame_size, frames - done);
    // A new frame for each chunk, since the encoder may still hold a reference to the one before.
    FramePtr frame(av_frame_alloc());
    if (!frame) return std::unexpected(ffmpeg_failure(AVERROR(ENOMEM)));
    frame->format = encoder->sample_fmt;
    frame->nb_samples = static_cast<int>(chunk);
    frame->sample_rate = static_cast<int>(rate);
    // The encoder's time base is 1/rate, so the count of frames already sent is the timestamp.
    frame->pts = static_cast<int64_t>(done);
    if (const int copied = av_channel_layout_copy(&frame->ch_layout, &layout); copied < 0) {
      return std::unexpected(ffmpeg_failure(copied));
    }
    if (const int allocated = av_frame_get_buffer(frame.get(), 0); allocated < 0) {
      return std::unexpected(ffmpeg_failure(allocated));
    }
    fill_pcm_frame(*frame, buffer.samples, n, done, chunk);
    if (const int sent = avcodec_send_frame(encoder.get(), frame.get()); sent < 0) {
      return std::unexpected(ffmpeg_failure(sent));
    }
    // Emptying the encoder after each send leaves it ready to accept the next frame.
    if (auto moved = write_encoder_packets(*encoder, **output, index, rate, stream_time_base);
        !moved) {
      return moved;
    }
    done += chunk;
  }
  // A null frame tells the encoder that no more input comes, so it releases what it has buffered.
  // Without this the end of an MP3 would be lost.
  if (const int sent = avcodec_send_frame(encoder.get(), nullptr); sent < 0) {
    return std::unexpected(ffmpeg_failure(sent));
  }
  if (auto moved = write_encoder_packets(*encoder, **output, index, rate, stream_time_base);
      !moved) {
    return moved;
  }
  // Writes out what the muxer still holds and, for WAV, fills in the sizes that were unknown when
  // the header was written.
  if (const int trailer = av_write_trailer(output->get()); trailer < 0) {
    return std::unexpected(ffmpeg_failure(trailer));
  }
  return {};
}

}  // namespace vc
