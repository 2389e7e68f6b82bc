/*
 * Picks audio streams in a media file, opens their decoders to learn the format, and answers which
 * sample rate a decode will have. The queries that take a path open the input, choose a stream,
 * open its decoder and read the values from there, closing both on return. The rate cache connects
 * two of them: list_audio_streams fills it, and source_audio_rate looks there before it opens the
 * file and stores what it had to probe. Entries belong to a path, a stream index or none for the
 * best stream, and a file stamp.
 */
#include "core/media/audio_streams.h"

#include "core/base/file_stamp.h"
#include "core/base/utf8.h"
#include "core/media/media_open.h"
#include "core/media/rate_cache.h"

namespace vc {

namespace {

// A metadata entry (key matched without regard to case), absent when missing,
// empty or not UTF-8.
std::optional<std::string> metadata_text(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  if (entry == nullptr || entry->value == nullptr) return std::nullopt;
  // Copied because the entry belongs to the stream's dictionary, which goes when the input is
  // closed.
  std::string value(entry->value);
  if (value.empty() || !is_valid_utf8(value)) return std::nullopt;
  return value;
}

int best_audio_stream(AVFormatContext& input) {
  // The result is negative when there is no audio. With no decoder requested, a stream can be
  // chosen that FFmpeg cannot decode; that shows up only when its decoder is opened.
  return av_find_best_stream(&input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

// Codec name, channels and rate are read from the decoder, so it must be opened before this call;
// only the index and the texts come from the container.
AudioStreamInfo stream_info(const AVStream& stream, const AVCodecContext& decoder) {
  return AudioStreamInfo{
      .stream_index = static_cast<uint32_t>(stream.index),
      .codec = decoder.codec != nullptr ? decoder.codec->name : "",
      .channels = static_cast<uint16_t>(static_cast<unsigned>(decoder.ch_layout.nb_channels)),
      .sample_rate = static_cast<uint32_t>(decoder.sample_rate),
      .language = metadata_text(stream.metadata, "language"),
      .title = metadata_text(stream.metadata, "title"),
  };
}

void fill_rate_cache(const std::filesystem::path& path, AVFormatContext& input,
                     const std::vector<AudioStreamInfo>& streams) {
  const int best = best_audio_stream(input);
  for (const AudioStreamInfo& stream : streams) {
    std::optional<FileStamp> stamp = read_file_stamp(path);
    // Without a stamp there is nothing to tie the rate to, so the entry is left out and the
    // listing still succeeds.
    if (!stamp) continue;
    update_rate_cache(path, stream.stream_index, *stamp, stream.sample_rate);
    // The best stream is stored twice, under its index and under no index, since source_audio_rate
    // looks up a spec without an index by the latter. With streams 1 and 2 and best 2, the entries
    // are 1, 2 and none. A negative best matches no stream.
    if (static_cast<int>(stream.stream_index) != best) continue;
    stamp = read_file_stamp(path);
    if (stamp) update_rate_cache(path, std::nullopt, *stamp, stream.sample_rate);
  }
}

// Opens the file and the spec's stream decoder: the decoder's rate.
std::expected<uint32_t, AudioStreamError> probe_audio_rate(const std::filesystem::path& path,
                                                           std::optional<int64_t> stream_index) {
  auto format = audio_stream_format(path, stream_index);
  if (!format) return std::unexpected(format.error());
  return format->sample_rate;
}

}  // namespace

std::expected<AVStream*, AudioStreamError> find_audio_stream(AVFormatContext& input,
                                                             std::optional<int64_t> stream_index) {
  if (!stream_index) {
    const int best = best_audio_stream(input);
    if (best < 0) return std::unexpected(AudioStreamError{NoAudioStream{}});
    // The stream belongs to the input, so the pointer is good only while the input stays open.
    return input.streams[best];
  }
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    AVStream* stream = input.streams[i];
    if (stream->index != *stream_index) continue;
    // The index was found but is not audio, so the search ends and the caller gets
    // AudioStreamNotFound, the same answer as for an index that does not exist.
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) break;
    return stream;
  }
  return std::unexpected(AudioStreamError{AudioStreamNotFound{*stream_index}});
}

std::expected<CodecContextPtr, FfmpegError> open_audio_decoder(const AVStream& stream) {
  return open_stream_decoder(stream, AVMEDIA_TYPE_AUDIO);
}

// Despite sharing its name with the overload above, this one hands back only the rate; the decoder
// and the input are closed on return.
std::expected<uint32_t, AudioRangeError> open_audio_decoder(const std::filesystem::path& path) {
  std::expected<MediaInput, FfmpegError> input = open_input_with_probe_limits(path);
  if (!input) return std::unexpected(AudioRangeError{input.error()});
  const int best = best_audio_stream(**input);
  if (best < 0) return std::unexpected(AudioRangeError{NoAudioStream{}});
  std::expected<CodecContextPtr, FfmpegError> decoder =
      open_audio_decoder(*(*input)->streams[best]);
  if (!decoder) return std::unexpected(AudioRangeError{decoder.error()});
  return static_cast<uint32_t>((*decoder)->sample_rate);
}

std::expected<DecodedAudioFormat, AudioStreamError> audio_stream_format(
    const std::filesystem::path& path, std::optional<int64_t> stream_index) {
  std::expected<MediaInput, FfmpegError> input = open_input_with_probe_limits(path);
  if (!input) return std::unexpected(AudioStreamError{input.error()});
  std::expected<AVStream*, AudioStreamError> stream = find_audio_stream(**input, stream_index);
  if (!stream) return std::unexpected(stream.error());
  std::expected<CodecContextPtr, FfmpegError> decoder = open_audio_decoder(**stream);
  if (!decoder) return std::unexpected(AudioStreamError{decoder.error()});
  // Going through stream_info gives the same rate and channel count that list_audio_streams
  // reports for this stream.
  const AudioStreamInfo info = stream_info(**stream, **decoder);
  return DecodedAudioFormat{info.sample_rate, info.channels};
}

std::expected<std::vector<AudioStreamInfo>, AudioStreamError> list_audio_streams(
    const std::filesystem::path& path) {
  std::expected<MediaInput, FfmpegError> input = open_input_with_probe_limits(path);
  if (!input) return std::unexpected(AudioStreamError{input.error()});
  // A file without audio gives an empty list here, whereas find_audio_stream reports an error for
  // it.
  std::vector<AudioStreamInfo> streams;
  for (unsigned i = 0; i < (*input)->nb_streams; ++i) {
    const AVStream& stream = *(*input)->streams[i];
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    std::expected<CodecContextPtr, FfmpegError> decoder = open_audio_decoder(stream);
    if (!decoder) return std::unexpected(AudioStreamError{decoder.error()});
    streams.push_back(stream_info(stream, **decoder));
  }
  // This comes after the loop, so a listing that fails on one stream writes nothing to the cache.
  fill_rate_cache(path, **input, streams);
  return streams;
}

std::expected<uint32_t, AudioStreamError> source_audio_rate(const std::filesystem::path& path,
                                                            const AudioDecodeSpec& spec) {
  // A rate fixed by the spec is returned without touching the file, so a missing file or stream is
  // not noticed here.
  if (spec.sample_rate) return *spec.sample_rate;
  const std::optional<FileStamp> stamp = read_file_stamp(path);
  // Without a stamp the cache can be neither read nor written; probing still gives the rate or the
  // actual error.
  if (!stamp) return probe_audio_rate(path, spec.stream_index);
  if (std::optional<uint32_t> cached = lookup_rate_cache(path, spec.stream_index, *stamp)) {
    return *cached;
  }
  std::expected<uint32_t, AudioStreamError> rate = probe_audio_rate(path, spec.stream_index);
  // The stamp was read before the probe. If the file changes in between, the new rate is stored
  // under the old stamp, which the changed file no longer matches. Failed probes are not stored,
  // so the next call tries again.
  if (rate) update_rate_cache(path, spec.stream_index, *stamp, *rate);
  return rate;
}

}  // namespace vc
