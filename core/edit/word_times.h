// The transcript's word times in source order, for asking whether any word
// overlaps a span without walking every word, and its word ids, for finding a
// word without walking the transcript.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/edit/transcript.h"
#include "core/time/rational.h"

namespace vc {

// Word starts in ascending order, each with the latest end among the words up
// to it: the words starting before a span's end are a prefix, and one of them
// reaches into the span exactly when the latest end of that prefix does.
class WordTimeIndex {
 public:
  WordTimeIndex() = default;
  explicit WordTimeIndex(std::span<const SourceWord> words);

  // Whether some word w has w.start < range.end and range.start < w.end.
  bool any_word_overlaps(const TimeRange& range) const;

  // The index among the words of the first word with the id, or none.
  std::optional<std::size_t> first_word_index(WordId id) const;

 private:
  std::vector<Rational> starts_;
  std::vector<Rational> latest_ends_;
  std::vector<std::pair<WordId, std::size_t>> first_of_id_;  // ascending ids, each once
};

}  // namespace vc
