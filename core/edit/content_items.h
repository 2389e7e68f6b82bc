// The check that a source's words and non-speech regions tile its time axis,
// and the assembly of the checked content with its speakers into the
// transcript an edit works over.
//
//   words   [0,1)[1,2)        regions       [2,3)     axis 3   -> accepted
//   words   [0,1)   [1.5,2)                           axis 2   -> gap at 1.5
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "core/edit/ids.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"

namespace vc {

enum class ContentErrorKind : uint8_t { DurationNotPositive, Tiling };

struct ContentError {
  ContentErrorKind kind = ContentErrorKind::Tiling;
  std::string detail;  // Tiling: what broke the tiling
  bool operator==(const ContentError&) const = default;
};

// "duration must be positive", or "content must tile [0, duration) with no
// gaps or overlaps: " and the detail.
[[nodiscard]] std::string content_error_text(const ContentError& error);

// Words and regions, sorted by start (stable), must cover [0, duration) one
// after the other without an empty item. The transcript holds them as given,
// with no speakers yet.
[[nodiscard]] std::expected<SourceTranscript, ContentError> content_items_from_transcript(
    const Rational& duration, std::vector<SourceWord> words,
    std::vector<NonSpeechRegion> non_speech);

// The checked transcript with its speakers (by id) and the speaker of each
// word that has one.
[[nodiscard]] SourceTranscript assemble_loaded_transcript(
    SourceTranscript transcript, std::vector<Speaker> speakers,
    std::map<WordId, SpeakerId> speaker_of_word);

}  // namespace vc
