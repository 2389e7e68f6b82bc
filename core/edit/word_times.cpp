#include "core/edit/word_times.h"

#include <algorithm>
#include <utility>

namespace vc {

WordTimeIndex::WordTimeIndex(std::span<const SourceWord> words) {
  std::vector<std::pair<Rational, Rational>> times;
  times.reserve(words.size());
  for (const SourceWord& word : words) times.emplace_back(word.start, word.end);
  // Transcripts come in time order, which makes this one pass.
  const auto by_start = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(times.begin(), times.end(), by_start)) {
    std::sort(times.begin(), times.end(), by_start);
  }
  starts_.reserve(times.size());
  latest_ends_.reserve(times.size());
  for (const auto& [start, end] : times) {
    starts_.push_back(start);
    latest_ends_.push_back(latest_ends_.empty() ? end : std::max(latest_ends_.back(), end));
  }
}

bool WordTimeIndex::any_word_overlaps(const TimeRange& range) const {
  const auto before_end = std::lower_bound(starts_.begin(), starts_.end(), range.end);
  if (before_end == starts_.begin()) return false;
  return range.start < latest_ends_[static_cast<size_t>(before_end - starts_.begin()) - 1];
}

}  // namespace vc
