// How likely each audio stream of a source carries the voice, and which one
// to suggest when one clearly wins.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_errors.h"

namespace vc {

struct StreamScore {
  uint32_t stream_index = 0;
  double score = 0;  // never negative; null on the wire when not finite
  bool operator==(const StreamScore&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<StreamScore>) {
  return record<StreamScore>("StreamScore", field("stream_index", &StreamScore::stream_index),
                             field("score", &StreamScore::score));
}

struct VoiceSuggestion {
  std::optional<uint32_t> suggested;
  std::vector<StreamScore> scores;  // in the order the streams are listed
  bool operator==(const VoiceSuggestion&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<VoiceSuggestion>) {
  return record<VoiceSuggestion>("VoiceSuggestion", field("suggested", &VoiceSuggestion::suggested),
                                 field("scores", &VoiceSuggestion::scores));
}

// Scores every audio stream of the source from a mono 16 kHz excerpt of it
// and its title; nothing is decoded for fewer than two streams. A stream
// whose excerpt cannot be decoded (no audio, an index or FFmpeg failure)
// keeps its title bonus alone.
[[nodiscard]] std::expected<VoiceSuggestion, AudioRangeError> suggest_voice_track(
    const std::filesystem::path& path);

// How much mono 16 kHz audio sounds like one voice, in [0, 1]: pauses and
// loud stretches in equal measure score 1, a constant bed of sound near 0,
// under 80 ms 0.
double voice_likeness(std::span<const float> samples);

// +0.05 for a title naming a microphone or voice, -0.05 for one naming game,
// desktop or music sound, 0 otherwise or without a title.
double title_keyword_bonus(std::optional<std::string_view> title);

// The stream of the top score when its voice value is at least 0.05 and it
// leads the second by both 1.5 times and 0.05; none with fewer than two.
std::optional<uint32_t> pick_voice_track(std::span<const StreamScore> scores,
                                         std::span<const double> voices);

}  // namespace vc
