// The FFmpeg calls of the program muxer that tests replace: the encoder
// choice, sending and receiving through an encoder, and the trailer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <optional>
#include <string_view>

#include "core/export/program_muxer.h"

namespace vc {

struct MuxerSeams {
  std::optional<std::string_view> (*chosen_encoder)();
  int (*send_frame)(AVCodecContext*, const AVFrame*);
  int (*receive_packet)(AVCodecContext*, AVPacket*);
  int (*write_trailer)(AVFormatContext*);
};

extern const MuxerSeams kFfmpegMuxerSeams;

// open_program_muxer through the given calls, which must outlive the muxer.
[[nodiscard]] std::expected<ProgramMuxer, ExportError> open_program_muxer_with(
    const MuxerSeams& seams, AVRational rate, uint32_t width, uint32_t height,
    const PcmBuffer* audio, const std::filesystem::path& path, const AVFrame* first_hw_frame,
    std::vector<CaptionSpan> spans, const EncodeSpec& spec);

}  // namespace vc
