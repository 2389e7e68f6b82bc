#include "core/edit/word_times.h"

#include <algorithm>
#include <utility>

namespace vc {

WordTimeIndex::WordTimeIndex(std::span<const SourceWord> words) {
  starts_.reserve(words.size());
  latest_ends_.reserve(words.size());
  const auto add = [this](const Rational& start, const Rational& end) {
    starts_.push_back(start);
    latest_ends_.push_back(latest_ends_.empty() ? end : std::max(latest_ends_.back(), end));
  };
  // Transcripts come in time order, which needs no sorted copy of the times.
  if (std::ranges::is_sorted(words, {}, &SourceWord::start)) {
    for (const SourceWord& word : words) add(word.start, word.end);
    return;
  }
  std::vector<std::pair<Rational, Rational>> times;
  times.reserve(words.size());
  for (const SourceWord& word : words) times.emplace_back(word.start, word.end);
  std::sort(times.begin(), times.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [start, end] : times) add(start, end);
}

bool WordTimeIndex::any_word_overlaps(const TimeRange& range) const {
  const auto before_end = std::lower_bound(starts_.begin(), starts_.end(), range.end);
  if (before_end == starts_.begin()) return false;
  return range.start < latest_ends_[static_cast<size_t>(before_end - starts_.begin()) - 1];
}

}  // namespace vc
