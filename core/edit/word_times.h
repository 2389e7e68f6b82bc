// The transcript's word times in source order, for asking whether any word
// overlaps a span without walking every word.
#pragma once

#include <span>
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

 private:
  std::vector<Rational> starts_;
  std::vector<Rational> latest_ends_;
};

}  // namespace vc
