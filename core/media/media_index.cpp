/*
 * Builds the sorted times of a file's video keyframes and audio packets, with the container's
 * duration, from the cheapest source that suffices. The tiers run in order: the container's index
 * as opened, the same index after a seek, then a scan of all packets on a fresh open. A tier whose
 * rule rejects its lists passes on to the next, but an error while copying or reading ends the
 * build. Whatever the source, finish_index sorts the lists and drops duplicates.
 * scan_media_index_packets skips the first two tiers.
 */
#include "core/media/media_index.h"

#include <algorithm>
#include <limits>

#include "core/media/internal/index_tier.h"
#include "core/media/internal/wide_int.h"
#include "core/media/media_open.h"

namespace vc {

namespace {

// max(⌈duration / seconds⌉, 1), in 128 bits.
i128 entries_needed(const Rational& duration, int64_t seconds) {
  // Adding den - 1 before the truncating division rounds up: 61 s at one entry per 30 s gives (61
  // + 29) / 30 = 3, and 60 s gives 89 / 30 = 2.
  const i128 den = i128{duration.den} * seconds;
  const i128 needed = (i128{duration.num} + den - 1) / den;
  return std::max<i128>(needed, 1);
}

// A duration of 0 gives nothing to measure against, so any list passes, even an empty one.
bool has_count(const std::vector<Rational>& entries, const Rational& duration, int64_t seconds) {
  return duration.num == 0 ||
         static_cast<i128>(entries.size()) >= entries_needed(duration, seconds);
}

// Plain values rather than a stream pointer, because the packet scan applies them to a second open
// of the same file.
struct BestStream {
  int index = -1;
  AVRational time_base{};
};

std::optional<BestStream> best_stream(AVFormatContext& input, AVMediaType type) {
  const int index = av_find_best_stream(&input, type, -1, -1, nullptr, 0);
  if (index < 0) return std::nullopt;
  return BestStream{index, input.streams[index]->time_base};
}

bool usable(AVRational time_base) {
  return time_base.num > 0 && time_base.den > 0;
}

// Appends the time of a timestamp, skipping missing ones and unusable time bases.
std::expected<void, MediaIndexError> append_time(std::vector<Rational>& times, int64_t timestamp,
                                                 AVRational time_base) {
  // An unusable time base skips the entry, while a time that overflows is an error and ends the
  // build.
  if (!usable(time_base)) return {};
  std::expected<std::optional<Rational>, MediaIndexError> time =
      index_time_seconds(timestamp, time_base);
  if (!time) return std::unexpected(time.error());
  if (*time) times.push_back(**time);
  return {};
}

// The container's index entries of a stream; entries none when it has none.
std::expected<StreamEntries, MediaIndexError> copy_stream_index_entries(AVFormatContext& input,
                                                                        const BestStream& best,
                                                                        bool keyframes_only) {
  AVStream* stream = nullptr;
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    if (input.streams[i]->index == best.index) stream = input.streams[i];
  }
  if (stream == nullptr) return StreamEntries{};
  const int count = avformat_index_get_entries_count(stream);
  // No entries at all is reported as none, which differs from an empty list: the tier rules reject
  // a stream whose entries are none.
  if (count < 1) return StreamEntries{};
  std::vector<Rational> times;
  times.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    // An entry that cannot be read discards the times gathered so far, so a partial index is never
    // taken for a whole one.
    if (entry == nullptr) return StreamEntries{};
    if (keyframes_only && (entry->flags & AVINDEX_KEYFRAME) == 0) continue;
    if (auto appended = append_time(times, entry->timestamp, best.time_base); !appended) {
      return std::unexpected(appended.error());
    }
  }
  return StreamEntries{std::move(times)};
}

struct OpenedStreams {
  std::optional<BestStream> video;
  std::optional<BestStream> audio;
};

std::expected<std::optional<StreamEntries>, MediaIndexError> copy_entries(
    AVFormatContext& input, const std::optional<BestStream>& best, bool keyframes_only) {
  // The outer optional is none when the file has no such stream, which sets no condition in the
  // tier rules. An existing stream without an index is a value whose entries are none.
  if (!best) return std::optional<StreamEntries>{};
  std::expected<StreamEntries, MediaIndexError> copied =
      copy_stream_index_entries(input, *best, keyframes_only);
  if (!copied) return std::unexpected(copied.error());
  return std::optional<StreamEntries>{std::move(*copied)};
}

// Tiers 1 and 2 read the container's own index; a generic index is only what
// FFmpeg gathered while probing.
bool has_own_index(const AVFormatContext& input) {
  return input.iformat != nullptr && (input.iformat->flags & AVFMT_GENERIC_INDEX) == 0;
}

using TierRule = std::optional<IndexLists> (*)(const std::optional<StreamEntries>&,
                                               const std::optional<StreamEntries>&,
                                               const Rational&);

// Shared by tiers 1 and 2, which differ only in the rule that accepts the copied lists. None means
// the next tier should be tried. Video is cut down to keyframes, while audio keeps all its
// entries.
std::expected<std::optional<IndexLists>, MediaIndexError> index_from_container(
    AVFormatContext& input, const OpenedStreams& streams, const Rational& duration, TierRule rule) {
  if (!has_own_index(input)) return std::optional<IndexLists>{};
  auto video = copy_entries(input, streams.video, true);
  if (!video) return std::unexpected(video.error());
  auto audio = copy_entries(input, streams.audio, false);
  if (!audio) return std::unexpected(audio.error());
  return rule(*video, *audio, duration);
}

std::expected<IndexLists, MediaIndexError> index_from_packet_scan(AVFormatContext& input,
                                                                  const OpenedStreams& streams) {
  IndexLists lists;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(index_demux_error(ffmpeg_error(AVERROR(ENOMEM))));
  const int video = streams.video ? streams.video->index : -1;
  const int audio = streams.audio ? streams.audio->index : -1;
  for (;;) {
    const int read = av_read_frame(&input, packet.get());
    if (read == AVERROR_EOF) break;
    // A read error other than the end of the file fails the scan, so a list cut short is not
    // returned.
    if (read < 0) return std::unexpected(index_demux_error(ffmpeg_error(read)));
    const int index = packet->stream_index;
    // No best stream is -1, which no packet has.
    const bool counted =
        (index == video && (packet->flags & AV_PKT_FLAG_KEY) != 0) || index == audio;
    // Packets without a presentation time fall back to their decoding time. Stream index, flags
    // and timestamp are all taken before av_packet_unref, which resets the packet's fields.
    const int64_t timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    av_packet_unref(packet.get());
    if (!counted || timestamp == AV_NOPTS_VALUE) continue;
    const bool is_video = index == video;
    std::vector<Rational>& times = is_video ? lists.video_keyframes : lists.audio_packets;
    const AVRational time_base = is_video ? streams.video->time_base : streams.audio->time_base;
    if (auto appended = append_time(times, timestamp, time_base); !appended) {
      return std::unexpected(appended.error());
    }
  }
  return lists;
}

// std::unique drops only neighbouring duplicates, so the sort must come first. Duplicates arise,
// for example, when timestamps of -1024 and 0 both become time 0.
void sort_unique(std::vector<Rational>& times) {
  std::ranges::sort(times);
  times.erase(std::unique(times.begin(), times.end()), times.end());
}

std::expected<MediaInput, MediaIndexError> open_for_index(const std::filesystem::path& path) {
  std::expected<MediaInput, FfmpegError> input = open_input(path);
  if (!input) return std::unexpected(index_demux_error(input.error()));
  return std::move(*input);
}

struct TracedLists {
  IndexLists lists;
  IndexTier tier;
};

std::expected<TracedLists, MediaIndexError> index_lists(const std::filesystem::path& path,
                                                        AVFormatContext& input,
                                                        const OpenedStreams& streams,
                                                        const Rational& duration) {
  auto tier1 = index_from_container(input, streams, duration, index_lists_from_demuxer);
  if (!tier1) return std::unexpected(tier1.error());
  if (*tier1) return TracedLists{std::move(**tier1), IndexTier::Demuxer};
  // The rule of tier 2 rejects a duration of 0, so the seek is skipped then.
  if (duration.num > 0) {
    // Stream -1 with a target and upper limit of 0 asks for the start of the file. The seek is
    // made for its side effect, since some demuxers load their index only when seeking; its result
    // is not checked because the rule judges whatever entries are there afterwards.
    avformat_seek_file(&input, -1, std::numeric_limits<int64_t>::min(), 0, 0, 0);
    auto tier2 = index_from_container(input, streams, duration, index_lists_after_seek);
    if (!tier2) return std::unexpected(tier2.error());
    if (*tier2) return TracedLists{std::move(**tier2), IndexTier::AfterSeek};
  }
  // The seek may have moved the first input, so the scan reads from a new one that starts at the
  // beginning.
  std::expected<MediaInput, MediaIndexError> fresh = open_for_index(path);
  if (!fresh) return std::unexpected(fresh.error());
  std::expected<IndexLists, MediaIndexError> scanned = index_from_packet_scan(**fresh, streams);
  if (!scanned) return std::unexpected(scanned.error());
  return TracedLists{std::move(*scanned), IndexTier::PacketScan};
}

// FFmpeg gives the duration in microseconds, so 2500000 becomes 5/2 s. An unknown or non-positive
// one becomes the default Rational.
Rational container_duration(const AVFormatContext& input) {
  const int64_t micros = input.duration;
  return micros > 0 && micros != AV_NOPTS_VALUE ? rational_reduce(micros, AV_TIME_BASE)
                                                : Rational{};
}

OpenedStreams best_streams(AVFormatContext& input) {
  return OpenedStreams{best_stream(input, AVMEDIA_TYPE_VIDEO),
                       best_stream(input, AVMEDIA_TYPE_AUDIO)};
}

MediaIndex finish_index(IndexLists lists, const Rational& duration) {
  sort_unique(lists.video_keyframes);
  sort_unique(lists.audio_packets);
  return MediaIndex{std::move(lists.video_keyframes), std::move(lists.audio_packets), duration};
}

}  // namespace

std::expected<std::optional<Rational>, MediaIndexError> index_time_seconds(int64_t timestamp,
                                                                           AVRational time_base) {
  // Must be tested before the clamp below: AV_NOPTS_VALUE is the lowest 64-bit number and would
  // otherwise turn into time 0.
  if (timestamp == AV_NOPTS_VALUE) return std::optional<Rational>{};
  // Negative timestamps count as 0. The product is formed in 128 bits so that overflow is detected
  // rather than wrapped; 1024 at 1/48000 gives 1024/48000 = 8/375 s. The caller must pass a
  // positive time base, as append_time ensures.
  const i128 num = i128{std::max<int64_t>(timestamp, 0)} * time_base.num;
  if (!fits_i64(num)) {
    return std::unexpected(index_timestamp_error(RationalError{RationalErrorKind::Overflow}));
  }
  return std::optional<Rational>{rational_reduce(static_cast<int64_t>(num), time_base.den)};
}

// Requires one entry per started 30 s and a last entry at most 30 s before the end. For 95 s that
// means at least 4 entries, the last at 65 s or later. The second condition catches an index that
// is dense but stops early; a sum that cannot be represented counts as not dense.
bool media_index_entry_density_ok(const std::vector<Rational>& entries, const Rational& duration) {
  if (entries.empty() || static_cast<i128>(entries.size()) < entries_needed(duration, 30)) {
    return false;
  }
  const std::expected<Rational, RationalError> last_plus =
      rational_add(entries.back(), rational_whole(30));
  return last_plus && *last_plus >= duration;
}

// Accepts all or nothing: one present stream with too few entries rejects both lists. Video needs
// an entry per 30 s and audio one per second, so 90 s of both needs 3 keyframes and 90 audio
// entries.
std::optional<IndexLists> index_lists_from_demuxer(const std::optional<StreamEntries>& video,
                                                   const std::optional<StreamEntries>& audio,
                                                   const Rational& duration) {
  IndexLists lists;
  if (video) {
    if (!video->entries || !has_count(*video->entries, duration, 30)) return std::nullopt;
    lists.video_keyframes = *video->entries;
  }
  if (audio) {
    if (!audio->entries || !has_count(*audio->entries, duration, 1)) return std::nullopt;
    lists.audio_packets = *audio->entries;
  }
  return lists;
}

std::optional<IndexLists> index_lists_after_seek(const std::optional<StreamEntries>& video,
                                                 const std::optional<StreamEntries>& audio,
                                                 const Rational& duration) {
  if (duration.num == 0) return std::nullopt;
  // Dereferences the stream, so it may only be called for one that is present.
  auto passes = [&](const std::optional<StreamEntries>& stream) {
    return stream->entries && media_index_entry_density_ok(*stream->entries, duration);
  };
  IndexLists lists;
  if (video) {
    if (!passes(video)) return std::nullopt;
    lists.video_keyframes = *video->entries;
  }
  if (audio) {
    // Audio is held to the 30 s density here, not to one entry per second. If it falls short
    // beside accepted video, the audio list stays empty and the video is still used. Accepted
    // video is never empty, so an empty keyframe list means there is no video stream and the audio
    // must pass by itself.
    if (passes(audio)) {
      lists.audio_packets = *audio->entries;
    } else if (lists.video_keyframes.empty()) {
      return std::nullopt;
    }
  }
  return lists;
}

std::expected<TracedIndex, MediaIndexError> build_media_index_traced(
    const std::filesystem::path& path) {
  init_ffmpeg();
  std::expected<MediaInput, MediaIndexError> input = open_for_index(path);
  if (!input) return std::unexpected(input.error());
  // Streams and duration are read before the tiers run, and the same values serve every tier,
  // including the scan of the second open.
  const OpenedStreams streams = best_streams(**input);
  const Rational duration = container_duration(**input);
  std::expected<TracedLists, MediaIndexError> traced =
      index_lists(path, **input, streams, duration);
  if (!traced) return std::unexpected(traced.error());
  return TracedIndex{finish_index(std::move(traced->lists), duration), traced->tier};
}

std::expected<MediaIndex, MediaIndexError> build_media_index(const std::filesystem::path& path) {
  std::expected<TracedIndex, MediaIndexError> traced = build_media_index_traced(path);
  if (!traced) return std::unexpected(traced.error());
  return std::move(traced->index);
}

std::expected<MediaIndex, MediaIndexError> scan_media_index_packets(
    const std::filesystem::path& path) {
  init_ffmpeg();
  std::expected<MediaInput, MediaIndexError> input = open_for_index(path);
  if (!input) return std::unexpected(input.error());
  // The input has just been opened and not moved, so no second open is needed. The duration is
  // still the container's, not one derived from the packets.
  std::expected<IndexLists, MediaIndexError> scanned =
      index_from_packet_scan(**input, best_streams(**input));
  if (!scanned) return std::unexpected(scanned.error());
  return finish_index(std::move(*scanned), container_duration(**input));
}

}  // namespace vc
