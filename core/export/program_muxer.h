// The MP4 writer of a video export: H.264 video, AAC programme audio and an
// optional mov_text caption track, interleaved into one file.
//
//   open_program_muxer (first frame) → write_video_frame / encode_frame, each
//   followed by push_programme_audio up to programme_audio_limit → the last
//   push with `final` → finish_program_render
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/captions/caption_timing.h"
#include "core/export/export_error.h"
#include "core/media/ffmpeg.h"
#include "core/media/mov_text.h"
#include "core/media/pcm_buffer.h"

namespace vc {

// The encode settings every video export carries. The request sets b_frames 2;
// the platform encode spec adds a 25 Mb/s cap, a 1920 width limit, its flag and
// `conformant` (an MP4 without edit lists, the AAC priming dropped instead).
struct EncodeSpec {
  std::optional<uint64_t> bitrate_cap;  // bit/s
  std::optional<uint32_t> max_width;    // pixels
  uint32_t b_frames = 2;
  bool platform_spec = false;  // carried for the export's reply; the muxer reads it not
  bool conformant = false;
  bool operator==(const EncodeSpec&) const = default;
};

// The H.264 bit rate for a frame size and rate, from the ladder by pixel count;
// a rate above 40 fps (in double precision; exactly 40 is not above) takes the
// higher column.
uint64_t ladder_bit_rate(uint32_t width, uint32_t height, AVRational rate);

struct MuxerSeams;  // FFmpeg's calls, which tests replace

struct AacEncoder {
  CodecContextPtr context;
  int frame_size = 1024;  // sample frames
};

// One output file being written. Move-only; dropping it frees the encoders and
// the output, finished or not (an unfinished file stays behind, partial).
struct ProgramMuxer {
  std::filesystem::path path;
  std::optional<MovTextWriter> captions;  // holds the copied spans
  CodecContextPtr video;
  std::optional<AacEncoder> audio;
  OutputPtr output;
  FramePtr staging;  // the NV12 frame write_video_frame fills, reused
  const MuxerSeams* seams = nullptr;
  int video_stream = 0;
  int audio_stream = 0;
  AVRational video_encoder_time_base{1, 30};
  AVRational video_stream_time_base{1, 30};
  AVRational audio_encoder_time_base{1, 1};
  AVRational audio_stream_time_base{1, 1};
  AVRational rate{30, 1};
  int64_t half_gop = 1;  // frames between forced I pictures
  uint32_t b_frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t frames_written = 0;
  int64_t video_packets = 0;
  int64_t audio_frames_sent = 0;  // sample frames, counted after audio_skip
  int64_t audio_skip = 0;         // sample frames dropped from the programme's start
};

// Opens the output at `path` (its extension chooses the container; an MP4
// name) for frames of width × height at `rate` (30/1 unless both parts are
// positive), with an AAC stream when `audio` is given, libx264 for software
// frames or the hardware encoder matching `first_hw_frame`'s frames, and a
// caption track when `spans` holds any. NoEncoder without a usable encoder,
// before any file is made; every FFmpeg failure is Ffmpeg. The file itself is
// created only when the header is written, the last step.
[[nodiscard]] std::expected<ProgramMuxer, ExportError> open_program_muxer(
    AVRational rate, uint32_t width, uint32_t height, const PcmBuffer* audio,
    const std::filesystem::path& path, const AVFrame* first_hw_frame,
    std::vector<CaptionSpan> spans, const EncodeSpec& spec);

// One frame from a packed NV12 buffer: width × height bytes of Y, then
// width × floor(height / 2) bytes of interleaved UV.
[[nodiscard]] std::expected<void, ExportError> write_video_frame(ProgramMuxer& muxer,
                                                                 std::span<const uint8_t> nv12);

// Stamps the frame with the next frame number (an I picture every half_gop
// frames), encodes it, writes its packets and then the captions now due.
[[nodiscard]] std::expected<void, ExportError> encode_frame(ProgramMuxer& muxer, AVFrame& frame);

// The programme audio's sample frames that belong to the frames written so
// far: what a sink pushes after each frame, so that audio never runs ahead.
int64_t programme_audio_limit(const ProgramMuxer& muxer, const PcmBuffer& audio);

// Encodes whole AAC frames of `audio` up to `limit_frames` sample frames (after
// audio_skip); with `final` everything left, the last frame short.
[[nodiscard]] std::expected<void, ExportError> push_programme_audio(ProgramMuxer& muxer,
                                                                    const PcmBuffer& audio,
                                                                    int64_t limit_frames,
                                                                    bool final);

struct FinishedRender {
  int64_t frames_written = 0;
  bool audio_written = false;
  std::optional<uint64_t> file_size;  // none when the file cannot be read
  bool operator==(const FinishedRender&) const = default;
};

// Flushes both encoders and the remaining captions and writes the trailer.
[[nodiscard]] std::expected<FinishedRender, ExportError> finish_program_render(
    ProgramMuxer muxer);

}  // namespace vc
