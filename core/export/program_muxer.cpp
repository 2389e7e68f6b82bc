/*
 * Encodes a programme's pictures and sound and writes them, with optional captions, to one
 * container file. Opening builds the encoders first, then the streams and the header, because a
 * stream copies its parameters from an opened encoder and the header needs all streams. After that
 * each frame is sent to its encoder, the finished packets are drained at once, retimed and
 * written, and counters in the muxer supply the timestamps and the limits for audio and captions.
 * Finishing flushes the encoders, writes the trailer and closes the file; it consumes the muxer.
 */
#include "core/export/program_muxer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <system_error>

#include "core/base/io_error.h"
#include "core/export/internal/muxer_seams.h"
#include "core/export/internal/pcm_frame.h"
#include "core/media/encoder_choice.h"
#include "core/media/media_probe.h"

namespace vc {

namespace {

// Frame counts multiplied by rates and by 1000 can outgrow 64 bits, so such products are formed in
// 128.
__extension__ typedef __int128 i128;

struct LadderRow {
  uint64_t max_pixels;
  uint64_t at_most_40_fps;  // bit/s
  uint64_t above_40_fps;
};

// Rows must rise in pixels, since the first that is large enough wins. 1280×720 is 921,600 and
// just fits the third: 5 Mbit/s up to 40 frames a second, 7.5 above. The last row takes any size,
// so the search in ladder_bit_rate always finds one.
constexpr LadderRow kLadder[] = {
    {230'400, 1'000'000, 1'500'000},        {409'920, 2'500'000, 4'000'000},
    {921'600, 5'000'000, 7'500'000},        {2'073'600, 8'000'000, 12'000'000},
    {3'686'400, 16'000'000, 24'000'000},    {UINT64_MAX, 40'000'000, 60'000'000},
};

// Frames that stay on the GPU go to the encoder of their own kind only.
// VAAPI frames stand where the other platform has D3D11 frames.
struct HwFrameEncoder {
  AVPixelFormat format;
  std::string_view encoder;
};

constexpr HwFrameEncoder kHwFrameEncoders[] = {
    {AV_PIX_FMT_QSV, "h264_qsv"},
    {AV_PIX_FMT_CUDA, "h264_nvenc"},
    {AV_PIX_FMT_VAAPI, "h264_vaapi"},
};

constexpr int64_t kAacBitRate = 128'000;
// Stands in where the opened encoder states no frame size of its own.
constexpr int kAacDefaultFrameSize = 1024;

std::unexpected<ExportError> failed(int code) {
  return std::unexpected(export_ffmpeg_error(code));
}

std::unexpected<ExportError> no_encoder() {
  return std::unexpected(ExportError{NoEncoder{}});
}

// Holds the value at INT_MAX, where a plain cast could turn a large size or rate negative.
int to_int(uint64_t value) {
  return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
}

// A rate with a part below 1 becomes 30/1, so the later divisions by its parts never meet a zero.
AVRational output_rate(AVRational rate) {
  return rate.num >= 1 && rate.den >= 1 ? rate : AVRational{30, 1};
}

// Half a second of frames, rounded, and at least 1: 30/1 gives 31 / 2 = 15, 25/1 gives 26 / 2 =
// 13, and 30000/1001 gives 31001 / 2002 = 15. encode_frame takes a remainder by this value, so it
// must not be 0.
int64_t half_gop_of(AVRational rate) {
  return std::max<int64_t>((int64_t{rate.num} + rate.den) / (2 * int64_t{rate.den}), 1);
}

// The output context for the path, its container chosen by the extension. The
// "file:" prefix keeps a name such as "pipe:1.mp4" a file name.
std::expected<OutputPtr, ExportError> allocate_output(const std::filesystem::path& path) {
  // FFmpeg receives the path as a C string, which would end at an embedded NUL and name another
  // file.
  if (const auto refusal = nul_byte_refusal("path", path)) {
    return std::unexpected(ExportError{FfmpegError{AVERROR(EINVAL), *refusal}});
  }
  const std::string url = "file:" + path.string();
  AVFormatContext* raw = nullptr;
  const int status = avformat_alloc_output_context2(&raw, nullptr, nullptr, url.c_str());
  if (status < 0 || raw == nullptr) return failed(status < 0 ? status : AVERROR_MUXER_NOT_FOUND);
  return OutputPtr(raw);
}

bool wants_global_header(const AVFormatContext& output) {
  return (output.oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

// A hardware first frame decides the encoder's pixel format and frames.
std::expected<void, ExportError> take_hardware_frames(AVCodecContext& context,
                                                      std::string_view encoder,
                                                      const AVFrame& frame) {
  // Hardware frames without a frames context cannot be handed to an encoder, and a format that
  // belongs to another encoder than the chosen one is refused too. Both answer NoEncoder.
  if (frame.hw_frames_ctx == nullptr) return no_encoder();
  const auto* row = std::find_if(std::begin(kHwFrameEncoders), std::end(kHwFrameEncoders),
                                 [&](const HwFrameEncoder& r) { return r.format == frame.format; });
  if (row == std::end(kHwFrameEncoders) || row->encoder != encoder) return no_encoder();
  context.pix_fmt = row->format;
  // Takes a reference of the context's own, so the encoder does not depend on how long the first
  // frame lives.
  context.hw_frames_ctx = av_buffer_ref(frame.hw_frames_ctx);
  if (context.hw_frames_ctx == nullptr) return failed(AVERROR(ENOMEM));
  return {};
}

// All settings must stand before avcodec_open2, which fixes them. Without a hardware frame the
// encoder takes NV12 from memory.
std::expected<CodecContextPtr, ExportError> open_video_encoder(
    const AVCodec& codec, const AVFormatContext& output, AVRational rate, uint32_t width,
    uint32_t height, const AVFrame* first_hw_frame, const EncodeSpec& spec, int64_t half_gop) {
  CodecContextPtr context(avcodec_alloc_context3(&codec));
  if (!context) return failed(AVERROR(ENOMEM));
  context->width = to_int(width);
  context->height = to_int(height);
  context->pix_fmt = AV_PIX_FMT_NV12;
  // The inverse of the rate: one tick is one frame, so frame numbers serve directly as timestamps.
  context->time_base = AVRational{rate.den, rate.num};
  context->framerate = rate;
  context->gop_size = static_cast<int>(2 * half_gop);
  context->max_b_frames = to_int(spec.b_frames);
  const uint64_t ladder = ladder_bit_rate(width, height, rate);
  // The cap can only lower the ladder's rate. For 1920×1080 at 30 the ladder says 8 Mbit/s: a cap
  // of 6 gives 6, a cap of 20 leaves 8.
  context->bit_rate = static_cast<int64_t>(std::min(ladder, spec.bitrate_cap.value_or(ladder)));
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->colorspace = AVCOL_SPC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  context->profile = FF_PROFILE_H264_HIGH;
  context->thread_count = 0;  // as many as the machine has, as the ffmpeg command encodes
  // Containers such as MP4 keep the codec headers once, outside the packets; the encoder has to
  // know that before it opens.
  if (wants_global_header(output)) context->flags = AV_CODEC_FLAG_GLOBAL_HEADER;
  if (first_hw_frame != nullptr) {
    if (auto taken = take_hardware_frames(*context, codec.name, *first_hw_frame); !taken) {
      return std::unexpected(taken.error());
    }
  }
  if (spec.bitrate_cap) {
    // libx264 ignores a maximum rate without a buffer: one second of the cap.
    context->rc_max_rate = static_cast<int64_t>(std::min<uint64_t>(*spec.bitrate_cap, INT64_MAX));
    context->rc_buffer_size = to_int(*spec.bitrate_cap);
  }
  if (const int opened = avcodec_open2(context.get(), &codec, nullptr); opened < 0) {
    return failed(opened);
  }
  return context;
}

// FFmpeg's "aac" takes planar float only; signed 16-bit is asked first, as the
// other platform's encoder takes it.
std::expected<AacEncoder, ExportError> open_aac_encoder(const PcmBuffer& audio,
                                                        const AVFormatContext& output) {
  const std::string name(kAacEncoder);
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr) return no_encoder();
  const int rate = to_int(std::max<uint32_t>(audio.sample_rate, 1));
  int opened = 0;
  for (const AVSampleFormat format : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP}) {
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return failed(AVERROR(ENOMEM));
    context->sample_rate = rate;
    av_channel_layout_default(&context->ch_layout, std::max<uint16_t>(audio.channels, 1));
    context->time_base = AVRational{1, rate};
    context->bit_rate = kAacBitRate;
    context->sample_fmt = format;
    if (wants_global_header(output)) context->flags = AV_CODEC_FLAG_GLOBAL_HEADER;
    opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened >= 0) {
      const int frame_size = context->frame_size > 0 ? context->frame_size : kAacDefaultFrameSize;
      return AacEncoder{std::move(context), frame_size};
    }
  }
  return failed(opened);
}

// The encoder must be open already, because only then are its codec headers there to copy. The
// stream belongs to the output context and is not freed by the caller.
std::expected<AVStream*, ExportError> add_encoder_stream(AVFormatContext& output,
                                                         const AVCodecContext& encoder) {
  AVStream* stream = avformat_new_stream(&output, nullptr);
  if (stream == nullptr) return failed(AVERROR(ENOMEM));
  stream->time_base = encoder.time_base;
  if (const int copied = avcodec_parameters_from_context(stream->codecpar, &encoder); copied < 0) {
    return failed(copied);
  }
  return stream;
}

std::expected<void, ExportError> write_header(AVFormatContext& output, bool conformant) {
  AVDictionary* options = nullptr;
  // "faststart" moves the index to the front of the file. A conformant file is written without an
  // edit list, so negative composition offsets take up the delay of the B-frames.
  av_dict_set(&options, "movflags", conformant ? "+faststart+negative_cts_offsets" : "+faststart",
              0);
  if (conformant) av_dict_set(&options, "use_editlist", "0", 0);
  int status = 0;
  // Some formats do their own input and output; for these no file may be opened here.
  if (!(output.oformat->flags & AVFMT_NOFILE)) {
    status = avio_open(&output.pb, output.url, AVIO_FLAG_WRITE);
  }
  if (status >= 0) status = avformat_write_header(&output, &options);
  // Freed before the status is looked at, so a failure does not leak the options.
  av_dict_free(&options);
  if (status < 0) return failed(status);
  return {};
}

// Writes every packet the encoder has ready, each adjusted by `adjust` in the
// encoder's time base first. Only "try again" and end of stream end it
// quietly: any other failure is a broken encode.
template <class Adjust>
std::expected<void, ExportError> drain(ProgramMuxer& muxer, AVCodecContext& encoder,
                                       int stream_index, AVRational from, AVRational to,
                                       Adjust&& adjust) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return failed(AVERROR(ENOMEM));
  while (true) {
    const int received = muxer.seams->receive_packet(&encoder, packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    if (received < 0) return failed(received);
    if (packet->size == 0) return failed(AVERROR_INVALIDDATA);
    // Must run before the rescaling, as it sets its values in the encoder's ticks.
    adjust(*packet);
    packet->stream_index = stream_index;
    av_packet_rescale_ts(packet.get(), from, to);
    // The call takes over the packet's data and leaves it blank, so one packet serves the whole
    // loop.
    if (const int written = av_interleaved_write_frame(muxer.output.get(), packet.get());
        written < 0) {
      return failed(written);
    }
  }
}

// Packets arrive in decoding order, so their count gives the decoding time, moved back by the
// number of B-frames to keep it at or before the presentation time. With two B-frames the first
// picture is decoded at −2 and shown at 0, the next is decoded at −1 and may be shown at 3.
std::expected<void, ExportError> drain_video(ProgramMuxer& muxer) {
  return drain(muxer, *muxer.video, muxer.video_stream, muxer.video_encoder_time_base,
               muxer.video_stream_time_base, [&](AVPacket& packet) {
                 // At least one tick, which is one frame in the encoder's time base.
                 packet.duration = std::max<int64_t>(packet.duration, 1);
                 packet.dts = muxer.video_packets - muxer.b_frames;
                 ++muxer.video_packets;
               });
}

// Keeps the encoder's own timestamps and only fills in a missing duration with one encoder frame.
std::expected<void, ExportError> drain_audio(ProgramMuxer& muxer) {
  const int64_t frame_size = muxer.audio->frame_size;
  return drain(muxer, *muxer.audio->context, muxer.audio_stream, muxer.audio_encoder_time_base,
               muxer.audio_stream_time_base, [&](AVPacket& packet) {
                 if (packet.duration < 1) packet.duration = frame_size;
               });
}

// A null frame begins the flush. "Try again" counts as a failure here, which works because every
// send is followed by a drain down to that very answer.
std::expected<void, ExportError> send(ProgramMuxer& muxer, AVCodecContext& encoder,
                                      const AVFrame* frame) {
  if (const int sent = muxer.seams->send_frame(&encoder, frame); sent < 0) return failed(sent);
  return {};
}

// Hands on the time up to which captions may be written; without captions it does nothing.
std::expected<void, ExportError> write_captions(ProgramMuxer& muxer, int64_t limit_ms) {
  if (!muxer.captions) return {};
  if (auto written = write_mov_text_packet(*muxer.captions, muxer.output.get(), limit_ms);
      !written) {
    return std::unexpected(ExportError{std::move(written.error())});
  }
  return {};
}

// The audio encoder's frame of `length` sample frames from sample frame
// `first` of the programme.
std::expected<FramePtr, ExportError> audio_frame(const AVCodecContext& encoder,
                                                 const PcmBuffer& audio, int64_t first,
                                                 int64_t length, int64_t pts) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return failed(AVERROR(ENOMEM));
  frame->format = encoder.sample_fmt;
  frame->nb_samples = static_cast<int>(length);
  frame->sample_rate = std::max(encoder.sample_rate, 1);
  frame->pts = pts;
  // Layout, format and length come before av_frame_get_buffer, which allocates from them. The
  // layout is copied from the encoder so that both agree.
  if (const int copied = av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout);
      copied < 0) {
    return failed(copied);
  }
  if (const int allocated = av_frame_get_buffer(frame.get(), 0); allocated < 0) {
    return failed(allocated);
  }
  // The encoder may take 16-bit or planar float samples, so the programme's samples are converted
  // into the frame's own format.
  fill_pcm_frame(*frame, audio.samples, audio.channels, static_cast<size_t>(first),
                 static_cast<size_t>(length));
  return frame;
}

// Whether av_strerror knows the code, so that it names a real failure.
bool describable(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  return av_strerror(code, text, sizeof text) == 0;
}

}  // namespace

// The real functions behind each muxer opened by open_program_muxer; open_program_muxer_with
// accepts others in their place.
const MuxerSeams kFfmpegMuxerSeams{
    .chosen_encoder = &chosen_h264_encoder,
    .send_frame = &avcodec_send_frame,
    .receive_packet = &avcodec_receive_packet,
    .write_trailer = &av_write_trailer,
};

uint64_t ladder_bit_rate(uint32_t width, uint32_t height, AVRational rate) {
  const uint64_t pixels = uint64_t{width} * height;
  // Exactly 40 still counts as the lower column; 60000/1001 is in the upper one.
  const bool above_40 = static_cast<double>(rate.num) / static_cast<double>(rate.den) > 40.0;
  const auto* row = std::find_if(std::begin(kLadder), std::end(kLadder),
                                 [&](const LadderRow& r) { return pixels <= r.max_pixels; });
  return above_40 ? row->above_40_fps : row->at_most_40_fps;
}

std::expected<ProgramMuxer, ExportError> open_program_muxer(
    AVRational rate, uint32_t width, uint32_t height, const PcmBuffer* audio,
    const std::filesystem::path& path, const AVFrame* first_hw_frame,
    std::vector<CaptionSpan> spans, const EncodeSpec& spec) {
  return open_program_muxer_with(kFfmpegMuxerSeams, rate, width, height, audio, path,
                                 first_hw_frame, std::move(spans), spec);
}

// Each failure returns early, and what was built so far is released along with the local muxer.
std::expected<ProgramMuxer, ExportError> open_program_muxer_with(
    const MuxerSeams& seams, AVRational rate, uint32_t width, uint32_t height,
    const PcmBuffer* audio, const std::filesystem::path& path, const AVFrame* first_hw_frame,
    std::vector<CaptionSpan> spans, const EncodeSpec& spec) {
  init_ffmpeg();
  const std::optional<std::string_view> chosen = seams.chosen_encoder();
  if (!chosen) return no_encoder();
  const std::string encoder_name(*chosen);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name.c_str());
  if (codec == nullptr) return no_encoder();

  ProgramMuxer muxer;
  // Only the address is kept, so the seams must outlive the muxer.
  muxer.seams = &seams;
  muxer.path = path;
  // From here on the corrected rate is used, not the argument.
  muxer.rate = output_rate(rate);
  muxer.half_gop = half_gop_of(muxer.rate);
  muxer.b_frames = spec.b_frames;
  muxer.width = width;
  muxer.height = height;
  auto output = allocate_output(path);
  if (!output) return std::unexpected(std::move(output.error()));
  muxer.output = std::move(*output);

  auto video = open_video_encoder(*codec, *muxer.output, muxer.rate, width, height,
                                  first_hw_frame, spec, muxer.half_gop);
  if (!video) return std::unexpected(std::move(video.error()));
  muxer.video = std::move(*video);
  if (audio != nullptr) {
    auto aac = open_aac_encoder(*audio, *muxer.output);
    if (!aac) return std::unexpected(std::move(aac.error()));
    muxer.audio = std::move(*aac);
    // The encoder puts some padding before the sound, which would play late without an edit list.
    // Leaving out as many frames of the programme evens that out: with a padding of 1024, the
    // programme's frame 1024 is sent first and is heard at 1024 again.
    if (spec.conformant) muxer.audio_skip = std::max(muxer.audio->context->initial_padding, 0);
  }

  auto video_stream = add_encoder_stream(*muxer.output, *muxer.video);
  if (!video_stream) return std::unexpected(std::move(video_stream.error()));
  (*video_stream)->avg_frame_rate = muxer.rate;
  (*video_stream)->r_frame_rate = muxer.rate;
  muxer.video_stream = (*video_stream)->index;
  AVStream* audio_stream = nullptr;
  if (muxer.audio) {
    auto added = add_encoder_stream(*muxer.output, *muxer.audio->context);
    if (!added) return std::unexpected(std::move(added.error()));
    audio_stream = *added;
    muxer.audio_stream = audio_stream->index;
  }
  // Like the other streams, captions have to be added before the header is written.
  if (!spans.empty()) {
    auto captions = add_mov_text_stream(muxer.output.get(), std::move(spans));
    if (!captions) return std::unexpected(ExportError{std::move(captions.error())});
    muxer.captions = std::move(*captions);
  }

  if (auto header = write_header(*muxer.output, spec.conformant); !header) {
    return std::unexpected(std::move(header.error()));
  }
  // The muxer may have chosen other time bases while writing the header.
  muxer.video_encoder_time_base = muxer.video->time_base;
  muxer.video_stream_time_base = (*video_stream)->time_base;
  if (muxer.audio) {
    muxer.audio_encoder_time_base = muxer.audio->context->time_base;
    muxer.audio_stream_time_base = audio_stream->time_base;
  }
  // The caption packets are timed in the stream's time base, which is final only now.
  if (muxer.captions) {
    muxer.captions->time_base = muxer.output->streams[muxer.captions->stream_index]->time_base;
  }
  return muxer;
}

// Expects NV12 packed without row padding: 1920×1080 takes 2,073,600 bytes of luma and 1,036,800
// of chroma. A shorter span is refused before anything is copied; bytes beyond that are ignored.
std::expected<void, ExportError> write_video_frame(ProgramMuxer& muxer,
                                                   std::span<const uint8_t> nv12) {
  const int width = to_int(muxer.width);
  const int height = to_int(muxer.height);
  const size_t luma = size_t{muxer.width} * muxer.height;
  const size_t chroma = size_t{muxer.width} * (muxer.height / 2);
  if (nv12.size() < luma + chroma) return failed(AVERROR(EINVAL));
  if (!muxer.staging) {
    muxer.staging.reset(av_frame_alloc());
    if (!muxer.staging) return failed(AVERROR(ENOMEM));
    muxer.staging->format = AV_PIX_FMT_NV12;
    muxer.staging->width = width;
    muxer.staging->height = height;
    if (const int allocated = av_frame_get_buffer(muxer.staging.get(), 32); allocated < 0) {
      return failed(allocated);
    }
  } else if (const int writable = av_frame_make_writable(muxer.staging.get()); writable < 0) {
    return failed(writable);
  }
  AVFrame& frame = *muxer.staging;
  // Copied row by row, since the aligned frame may have longer rows than the input. U and V
  // alternate in the second plane, so its rows are as many bytes wide as the luma rows.
  av_image_copy_plane(frame.data[0], frame.linesize[0], nv12.data(), width, width, height);
  av_image_copy_plane(frame.data[1], frame.linesize[1], nv12.data() + luma, width, width,
                      height / 2);
  return encode_frame(muxer, frame);
}

std::expected<void, ExportError> encode_frame(ProgramMuxer& muxer, AVFrame& frame) {
  frame.pts = muxer.frames_written;
  frame.pict_type =
      muxer.frames_written % muxer.half_gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (auto sent = send(muxer, *muxer.video, &frame); !sent) return sent;
  if (auto drained = drain_video(muxer); !drained) return drained;
  ++muxer.frames_written;
  // The end of the frames written so far, hence after the increment: 30 frames at 30/1 are 1000
  // ms.
  const i128 shown_ms =
      i128{muxer.frames_written} * muxer.rate.den * 1000 / std::max(muxer.rate.num, 1);
  return write_captions(muxer, static_cast<int64_t>(shown_ms));
}

// The audio frames that the written pictures cover: one picture at 30/1 and 48 kHz covers 1600, at
// 30000/1001 it is 1601.6, cut to 1601. It starts from the total each time, so the cut fractions
// do not add up.
int64_t programme_audio_limit(const ProgramMuxer& muxer, const PcmBuffer& audio) {
  const i128 limit = i128{muxer.frames_written} * audio.sample_rate * muxer.rate.den /
                     std::max(muxer.rate.num, 1);
  return static_cast<int64_t>(std::min<i128>(limit, INT64_MAX));
}

// Every call must bring the same buffer, since the count of frames sent is the place to go on
// from. Until the final call only full encoder frames leave: with a limit of 1600 and a frame size
// of 1024, one goes out and 576 frames wait. The final call ignores the limit and sends everything
// left, with a short last frame if need be.
std::expected<void, ExportError> push_programme_audio(ProgramMuxer& muxer, const PcmBuffer& audio,
                                                      int64_t limit_frames, bool final) {
  if (!muxer.audio) return {};
  AVCodecContext& encoder = *muxer.audio->context;
  const int64_t frames =
      audio.channels == 0 ? 0 : static_cast<int64_t>(audio.samples.size() / audio.channels);
  const int64_t available = std::max<int64_t>(frames - muxer.audio_skip, 0);
  // Stands before the channel check, so an empty buffer, or one with no channels, is quietly
  // accepted.
  if (muxer.audio_frames_sent >= available) return {};
  if (audio.channels != encoder.ch_layout.nb_channels) return failed(AVERROR(EINVAL));
  const int64_t target = std::min(available, limit_frames);
  const int64_t frame_size = muxer.audio->frame_size;
  while (muxer.audio_frames_sent < available) {
    const int64_t left = (final ? available : target) - muxer.audio_frames_sent;
    if (!final && left < frame_size) break;
    const int64_t length = std::min(frame_size, left);
    if (length <= 0) break;
    // Reads from behind the skipped start, while the timestamps still count from 0.
    auto frame = audio_frame(encoder, audio, muxer.audio_frames_sent + muxer.audio_skip, length,
                             muxer.audio_frames_sent);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (auto sent = send(muxer, encoder, frame->get()); !sent) return sent;
    if (auto drained = drain_audio(muxer); !drained) return drained;
    muxer.audio_frames_sent += length;
  }
  return {};
}

// Takes the muxer by value, so the file and the encoders are closed on every way out.
std::expected<FinishedRender, ExportError> finish_program_render(ProgramMuxer muxer) {
  // The null frame makes the encoder release the pictures it held back for reordering; they have
  // to be written before the trailer.
  if (auto sent = send(muxer, *muxer.video, nullptr); !sent) return std::unexpected(sent.error());
  if (auto drained = drain_video(muxer); !drained) return std::unexpected(drained.error());
  if (muxer.audio) {
    if (auto sent = send(muxer, *muxer.audio->context, nullptr); !sent) {
      return std::unexpected(sent.error());
    }
    if (auto drained = drain_audio(muxer); !drained) return std::unexpected(drained.error());
  }
  // No limit any more, so the remaining captions are released as well.
  if (auto written = write_captions(muxer, INT64_MAX); !written) {
    return std::unexpected(written.error());
  }
  const int trailer = muxer.seams->write_trailer(muxer.output.get());
  // A code that FFmpeg can describe is a real failure and ends the render. Any other negative code
  // goes on to the check that the file opens.
  if (trailer < 0 && describable(trailer)) return failed(trailer);
  // Has to happen before the file is opened again and its size taken, so that everything buffered
  // is in it.
  muxer.output.reset();  // closes the file
  if (trailer < 0) {
    fmt::print(stderr,
               "program_render: tolerating spurious av_write_trailer return {} (empty_moov + "
               "VideoToolbox, FFmpeg 8.1; output already flushed) \u2014 #213\n",
               trailer);
    // Tolerated only when the file plays.
    if (auto probed = open_media_input(muxer.path); !probed) {
      return std::unexpected(ExportError{std::move(probed.error())});
    }
  }
  std::error_code error;
  // A size that cannot be read does not fail the render; the result then simply has none.
  const uintmax_t size = std::filesystem::file_size(muxer.path, error);
  return FinishedRender{
      .frames_written = muxer.frames_written,
      .audio_written = muxer.audio.has_value(),
      .file_size = error ? std::nullopt : std::optional<uint64_t>(size),
  };
}

}  // namespace vc
