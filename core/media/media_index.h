// Where a media file can be entered: the times of the best video stream's
// keyframes and of the best audio stream's packets, and the container's
// duration. Built from the container's own index when it is dense enough for
// the duration, else from a scan of every packet.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/json/record.h"
#include "core/json/values.h"
#include "core/media/ffmpeg.h"
#include "core/media/media_index_error.h"
#include "core/time/rational.h"

namespace vc {

// Times are seconds, pts × time base, not shifted by the stream's start time;
// negative timestamps count as 0. Both lists ascend without repeats.
struct MediaIndex {
  std::vector<Rational> video_keyframes;
  std::vector<Rational> audio_packets;  // may be empty when only video has a usable index
  Rational duration;                    // 0 when the container reports none
  bool operator==(const MediaIndex&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<MediaIndex>) {
  return record<MediaIndex>("MediaIndex", field("video_keyframes", &MediaIndex::video_keyframes),
                            field("audio_packets", &MediaIndex::audio_packets),
                            field("duration", &MediaIndex::duration));
}

[[nodiscard]] std::expected<MediaIndex, MediaIndexError> build_media_index(
    const std::filesystem::path& path);

// The rules the tiers are chosen by, on plain values.

// An index timestamp in seconds: none for AV_NOPTS_VALUE; a negative one is 0;
// a numerator beyond 64 bits is the overflow error. The time base must have
// positive parts.
[[nodiscard]] std::expected<std::optional<Rational>, MediaIndexError> index_time_seconds(
    int64_t timestamp, AVRational time_base);

// What the container's index holds for one of the two best streams: none when
// there is no such stream; entries none when its index is missing.
struct StreamEntries {
  std::optional<std::vector<Rational>> entries;
};

struct IndexLists {
  std::vector<Rational> video_keyframes;
  std::vector<Rational> audio_packets;
  bool operator==(const IndexLists&) const = default;
};

// Tier 1, the demuxer's index as it is: a present stream must have entries,
// and with a duration video needs one keyframe per 30 s and audio one entry
// per second (at least one each).
std::optional<IndexLists> index_lists_from_demuxer(const std::optional<StreamEntries>& video,
                                                   const std::optional<StreamEntries>& audio,
                                                   const Rational& duration);

// Tier 2, the index after a seek to 0: both lists must pass the density test;
// good video with bad audio keeps the video alone. Nothing without a duration.
std::optional<IndexLists> index_lists_after_seek(const std::optional<StreamEntries>& video,
                                                 const std::optional<StreamEntries>& audio,
                                                 const Rational& duration);

// At least one entry per 30 s (at least one), and the last within 30 s of the end.
bool media_index_entry_density_ok(const std::vector<Rational>& entries, const Rational& duration);

}  // namespace vc
