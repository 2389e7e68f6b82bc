// Filler words ("um", "you know") among the words of an edit.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/word_view.h"

namespace vc {

// One filler occurrence: the ids of the consecutive words it covers, in order.
struct FillerSpan {
  std::vector<WordId> word_ids;
  bool operator==(const FillerSpan&) const = default;
};

// "um", "uh", "like", and "you" followed by "know".
FillerVocabulary default_filler_words();

// The vocabulary of a project language: the code trimmed of white space and
// lowercased must be exactly "es", "fr" or "pt"; any other code (pt-BR
// included), or none, gives the default vocabulary.
FillerVocabulary filler_words_for_language(std::optional<std::string_view> language);

// The occurrences in transcript order. Longer phrases are tried first (phrases
// of one length in vocabulary order); occurrences never overlap; a word is
// matched by its key (see normalized_word_keys), compared byte for byte with the
// phrase's word, so a word with any part cut neither matches nor lets a phrase
// run across it, and a word of only punctuation matches nothing.
std::vector<FillerSpan> find_filler_spans(std::span<const WordView> views,
                                          const FillerVocabulary& vocabulary);

// One ToggleStrike over [start, end) of each word of each span, in span order;
// a word the transcript does not hold is skipped.
std::vector<Command> filler_strike_commands(std::span<const FillerSpan> spans,
                                            const std::vector<SourceWord>& words);

}  // namespace vc
