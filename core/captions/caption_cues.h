// Caption cues from the transcript: every word still heard, mapped onto the
// programme, limited to a range, cut into runs where the edit plays the source
// out of order, and grouped into short cues (a pause, 12 words, 7 seconds, and
// with punctuation cues the sentence, clause and line-width breaks).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/captions/caption_words.h"
#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"

namespace vc {

// The part of the programme captions are wanted for, in output time; no end
// is up to the programme's end.
struct CaptionRange {
  Rational start{};
  std::optional<Rational> end;
  bool operator==(const CaptionRange&) const = default;
};

// The cues of the range in time order, or the time error of a mapping.
[[nodiscard]] std::expected<std::vector<CaptionCue>, RationalError> build_caption_cues(
    const SourceTranscript& source, const EditState& state, const CaptionRange& range,
    bool punctuation_cues);

// The cues of one run of words in output order.
std::vector<CaptionCue> group_run_into_cues(std::span<const CaptionWord> run,
                                            bool punctuation_cues);

// The cue of the words at the positions (non-empty): texts joined by spaces,
// from the first word's start to the last word's end.
CaptionCue make_caption_cue(std::span<const CaptionWord> run, std::span<const size_t> indices);

}  // namespace vc
