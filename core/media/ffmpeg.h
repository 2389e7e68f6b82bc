// The entrance to the FFmpeg libraries: the once-per-process set-up and log
// level, the process-wide media switches, FFmpeg's errors as values, and
// owners for the FFmpeg objects the engine holds.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// A failed FFmpeg call: its error code and the text shown for it, which is
// FFmpeg's description of the code unless the engine refused the call itself.
struct FfmpegError {
  int code = 0;
  std::string text;
  bool operator==(const FfmpegError&) const = default;
};

// av_strerror's description of the code.
FfmpegError ffmpeg_error(int code);

// Registers FFmpeg's device formats and applies the log level of
// VELLUMCAST_FFMPEG_LOG, once per process. Every FFmpeg use starts here.
void init_ffmpeg();

// The av_log level for a VELLUMCAST_FFMPEG_LOG value (none: unset). Names
// compare after ASCII lower-casing; anything else is AV_LOG_ERROR.
int ffmpeg_log_level_from_value(std::optional<std::string_view> value);

// VELLUMCAST_FFMPEG_FULL_PROBE: "1", "true" or "yes" in any letter case. Read once.
bool ffmpeg_full_probe();
// VELLUMCAST_SEEK_TRACE: exactly "1" or "true". Read once.
bool seek_trace_enabled();

struct InputCloser {
  void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
using MediaInput = std::unique_ptr<AVFormatContext, InputCloser>;

// An output container and the file it opened, when its format writes one.
struct OutputCloser {
  void operator()(AVFormatContext* output) const {
    if (!(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
    avformat_free_context(output);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

struct CodecContextFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct FilterGraphFreer {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFreer>;

struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// An opened decoder for the stream: a context filled from its codec
// parameters, the decoder of its codec id, opened without options. Fails with
// the failing call's code, AVERROR_DECODER_NOT_FOUND when FFmpeg has no
// decoder for the codec, or AVERROR_INVALIDDATA when the decoder is not of
// the expected media type.
[[nodiscard]] std::expected<CodecContextPtr, FfmpegError> open_stream_decoder(
    const AVStream& stream, AVMediaType expected_type);

}  // namespace vc
