/*
 * Builds a timed-text subtitle stream and feeds its cues to the muxer a few at a time.
 * add_mov_text_stream must run before the output's header is written; afterwards the caller stores
 * the stream's final time base in the writer. write_mov_text_packet is then called with growing
 * limits, and the writer remembers the next cue and the end of the last one written, so calls
 * continue where the previous one stopped.
 */
#include "core/media/mov_text.h"

#include <algorithm>
#include <cstring>

namespace vc {
namespace {

constexpr size_t kDescriptionBytes = 48;
// The largest length that the 16-bit prefix of a sample can hold.
constexpr size_t kMaxTextBytes = 65535;

// The largest character boundary of the UTF-8 text at or below `limit`.
size_t utf8_cut(std::string_view text, size_t limit) {
  // Past this check text[limit] exists, so the loop may look at the first byte that would be cut
  // off. While that is a continuation byte (10xxxxxx), the cut would split a character and moves
  // back. With 65534 ASCII bytes and then a two-byte character, a limit of 65535 gives 65534.
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  return cut;
}

}  // namespace

std::array<uint8_t, 48> mov_text_sample_description() {
  // The offsets are fixed: the fields before the font table take 30 bytes and the table 18 (4 size
  // + 4 type + 2 entries + 2 id + 1 name length + 5 name). Changing the font name means changing
  // its length, the box size and the 48 together. The style's font id must match an id in the
  // table.
  return {
      0,    0,    0,    0,                   // display flags
      1,                                     // horizontal justification: centred
      0xFF,                                  // vertical justification: bottom
      0,    0,    0,    0,                   // background colour: transparent
      0,    0,    0,    0,    0,   0, 0, 0,  // default text box
      0,    0,                               // style: first character
      0,    0,                               // style: last character
      0,    1,                               // style: font id
      0,                                     // style: face flags (plain)
      18,                                    // style: font size
      0xFF, 0xFF, 0xFF, 0xFF,                // style: text colour, opaque white
      0,    0,    0,    18,                  // font table box size
      'f',  't',  'a',  'b',                 // font table box type
      0,    1,                               // font entries
      0,    1,                               // font id
      5,                                     // font name length
      'S',  'e',  'r',  'i',  'f',
  };
}

std::vector<uint8_t> mov_text_payload(std::string_view text) {
  const size_t length = utf8_cut(text, kMaxTextBytes);
  std::vector<uint8_t> payload;
  payload.reserve(length + 2);
  // High byte first: a length of 65534 is stored as FF FE.
  payload.push_back(static_cast<uint8_t>(length >> 8));
  payload.push_back(static_cast<uint8_t>(length & 0xFF));
  payload.insert(payload.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  return payload;
}

std::expected<MovTextWriter, FfmpegError> add_mov_text_stream(AVFormatContext* output,
                                                              std::vector<CaptionSpan> cues) {
  AVStream* stream = avformat_new_stream(output, nullptr);
  if (stream == nullptr) return std::unexpected(ffmpeg_error(AVERROR_UNKNOWN));
  stream->time_base = AVRational{1, 1000};
  stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
  stream->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT;
  // FFmpeg requires zeroed padding after extra data, and memory from its own allocator, because
  // the codec parameters take ownership and free it. The padding is not counted in extradata_size.
  auto* extradata =
      static_cast<uint8_t*>(av_mallocz(kDescriptionBytes + AV_INPUT_BUFFER_PADDING_SIZE));
  if (extradata == nullptr) return std::unexpected(ffmpeg_error(AVERROR_UNKNOWN));
  const auto description = mov_text_sample_description();
  std::memcpy(extradata, description.data(), description.size());
  stream->codecpar->extradata = extradata;
  stream->codecpar->extradata_size = static_cast<int>(kDescriptionBytes);
  return MovTextWriter{.cues = std::move(cues),
                       .stream_index = static_cast<int>(output->nb_streams) - 1,
                       .time_base = AVRational{1, 1000},
                       .next_cue = 0,
                       .last_end = 0};
}

std::expected<void, FfmpegError> write_mov_text_packet(MovTextWriter& writer,
                                                       AVFormatContext* output, int64_t limit_ms) {
  for (; writer.next_cue < writer.cues.size(); ++writer.next_cue) {
    const CaptionSpan& cue = writer.cues[writer.next_cue];
    // Stopping here relies on the cues being in start order. The cue stays pending for a later
    // call with a higher limit.
    if (cue.start_ms > limit_ms) return {};
    // After a cue that ended at 700, one from 500 to 1500 starts at 700. As last_end begins at 0,
    // a negative start is also lifted to 0.
    const int64_t start = std::max(cue.start_ms, writer.last_end);
    if (cue.end_ms <= start) continue;  // covered by the cue before
    const std::vector<uint8_t> payload = mov_text_payload(cue.text);
    PacketPtr packet(av_packet_alloc());
    if (!packet) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
    if (const int code = av_new_packet(packet.get(), static_cast<int>(payload.size())); code < 0) {
      return std::unexpected(ffmpeg_error(code));
    }
    std::memcpy(packet->data, payload.data(), payload.size());
    packet->pts = packet->dts = start;
    packet->duration = cue.end_ms - start;
    packet->stream_index = writer.stream_index;
    packet->flags |= AV_PKT_FLAG_KEY;
    // Cue times are milliseconds, but the muxer expects the stream's own units, which may have
    // changed when the header was written.
    av_packet_rescale_ts(packet.get(), AVRational{1, 1000}, writer.time_base);
    if (const int code = av_interleaved_write_frame(output, packet.get()); code < 0) {
      return std::unexpected(ffmpeg_error(code));
    }
    // Reached only after a successful write. The error returns above skip both this and the loop's
    // increment, so a repeated call tries the same cue again.
    writer.last_end = cue.end_ms;
  }
  return {};
}

}  // namespace vc
