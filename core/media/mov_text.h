// The caption track of an MP4 export: a 3GPP timed-text (mov_text) subtitle
// stream whose cues are written as packets when the video reaches them.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/captions/caption_timing.h"
#include "core/media/ffmpeg.h"

namespace vc {

// The cues of one output in start order, and how far they have been written.
struct MovTextWriter {
  std::vector<CaptionSpan> cues;  // milliseconds of output time
  int stream_index = 0;
  AVRational time_base{1, 1000};  // the stream's, once the header is written
  uint64_t next_cue = 0;
  int64_t last_end = 0;
};

// The 48-byte tx3g sample description: centred at the bottom, 18-point opaque
// white "Serif" on no background.
std::array<uint8_t, 48> mov_text_sample_description();

// A text sample: the byte length (big-endian, 16 bits), then the text cut at
// the last character boundary at or below 65535 bytes.
std::vector<uint8_t> mov_text_payload(std::string_view text);

// Adds the subtitle stream (time base 1/1000, the sample description as extra
// data) and the writer over its cues. AVERROR_UNKNOWN when the stream or its
// extra data cannot be made.
[[nodiscard]] std::expected<MovTextWriter, FfmpegError> add_mov_text_stream(
    AVFormatContext* output, std::vector<CaptionSpan> cues);

// Writes every pending cue that starts at or before limit_ms, each from the
// end of the one before at the earliest (a cue left with nothing is skipped).
// A failed write returns its error and leaves the writer at that cue.
[[nodiscard]] std::expected<void, FfmpegError> write_mov_text_packet(MovTextWriter& writer,
                                                                     AVFormatContext* output,
                                                                     int64_t limit_ms);

}  // namespace vc
