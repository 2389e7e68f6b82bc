// Filler words ("um", "you know") among the words of an edit.
#pragma once

#include <span>
#include <vector>

#include "core/edit/timeline.h"
#include "core/edit/word_view.h"

namespace vc {

// One filler occurrence: the ids of the consecutive words it covers, in order.
struct FillerSpan {
  std::vector<WordId> word_ids;
  bool operator==(const FillerSpan&) const = default;
};

// "um", "uh", "like", and "you" followed by "know".
FillerVocabulary default_filler_words();

// The occurrences in transcript order. Longer phrases are tried first (phrases
// of one length in vocabulary order); occurrences never overlap; a word is
// matched by its key (see normalized_word_keys), compared byte for byte with the
// phrase's word, so a word with any part cut neither matches nor lets a phrase
// run across it, and a word of only punctuation matches nothing.
std::vector<FillerSpan> find_filler_spans(std::span<const WordView> views,
                                          const FillerVocabulary& vocabulary);

}  // namespace vc
