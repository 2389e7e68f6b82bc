/*
 * Copies the words' times and ids into sorted arrays once, so that later lookups are binary
 * searches. The index keeps no link to the words and must be built again when they change.
 */
#include "core/edit/word_times.h"

#include <algorithm>
#include <utility>

#include "core/base/sort_unless_sorted.h"

namespace vc {

namespace {

// Each id with the index of its first word, by id. Transcripts number their
// words in order, which needs no sort.
std::vector<std::pair<WordId, std::size_t>> first_index_of_each_id(
    std::span<const SourceWord> words) {
  std::vector<std::pair<WordId, std::size_t>> ids;
  ids.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) ids.emplace_back(words[i].id, i);
  const auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The sort must be stable so that equal ids stay in index order and unique keeps the first. Ids
  // 5, 3, 5 become (3, 1), (5, 0), (5, 2), and (5, 2) is dropped.
  stable_sort_unless_sorted(ids, by_id);
  const auto [last, end] =
      std::ranges::unique(ids, [](const auto& a, const auto& b) { return a.first == b.first; });
  ids.erase(last, end);
  return ids;
}

}  // namespace

WordTimeIndex::WordTimeIndex(std::span<const SourceWord> words)
    : first_of_id_(first_index_of_each_id(words)) {
  starts_.reserve(words.size());
  latest_ends_.reserve(words.size());
  const auto add = [this](const Rational& start, const Rational& end) {
    starts_.push_back(start);
    // A long word can outlast later ones: ends 35 and then 14 are stored as 35 and 35.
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
  // Words with equal starts may land in any order, because a lookup takes all of them into its
  // prefix or none.
  std::sort(times.begin(), times.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [start, end] : times) add(start, end);
}

bool WordTimeIndex::any_word_overlaps(const TimeRange& range) const {
  const auto before_end = std::lower_bound(starts_.begin(), starts_.end(), range.end);
  // No word starts before the range ends, and the index below would fall in front of the array.
  if (before_end == starts_.begin()) return false;
  return range.start < latest_ends_[static_cast<size_t>(before_end - starts_.begin()) - 1];
}

std::optional<std::size_t> WordTimeIndex::first_word_index(WordId id) const {
  const auto found =
      std::ranges::lower_bound(first_of_id_, id, {}, &std::pair<WordId, std::size_t>::first);
  if (found == first_of_id_.end() || found->first != id) return std::nullopt;
  return found->second;
}

}  // namespace vc
