/*
 * Turns word ids, word views and speaker counts into the lists and time spans that strikes, filler
 * lookup and speaker matching work from. Ids are resolved in first_word_indices; span_of_word_ids
 * folds the words it finds into one range, and strike_commands_for_takes wraps such ranges in
 * commands. Nothing is kept between calls. The functions that return pointers point into the
 * caller's own list, so that list must outlive the result and must not reallocate while it is in
 * use.
 */
#include "core/edit/transcript_lists.h"

#include <algorithm>
#include <array>

#include "core/edit/text_keys.h"

namespace vc {

namespace {

// The function words that say nothing about which take is which.
constexpr std::array<std::string_view, 20> kFunctionWords{
    "a",  "i",  "an",  "is",  "it",  "of",  "to",  "in",   "at",   "on",
    "as", "so", "the", "and", "you", "for", "but", "that", "this", "with",
};

// True for an empty take too, so the caller has to drop empty takes before asking.
bool all_cut(const std::vector<WordId>& take, const std::set<WordId>& cut) {
  return std::all_of(take.begin(), take.end(), [&](WordId id) { return cut.contains(id); });
}

}  // namespace

std::vector<WordId> cut_word_ids(std::span<const WordView> views) {
  std::vector<WordId> ids;
  for (const WordView& view : views) {
    if (view.status == WordStatus::Cut) ids.push_back(view.id);
  }
  return ids;
}

std::optional<TimeRange> span_of_word_ids(const std::vector<WordId>& ids,
                                          const std::vector<SourceWord>& words) {
  std::optional<TimeRange> span;
  for (const std::optional<std::size_t>& index : first_word_indices(ids, words)) {
    // One unknown id voids the whole span; covering just the known words would strike less than
    // the take without saying so.
    if (!index) return std::nullopt;
    const SourceWord& word = words[*index];
    if (!span) {
      span = TimeRange{word.start, word.end};
    } else {
      // The ids may come in any order, so both ends are widened. Words at 3-4 and 1-2 give 1-4,
      // which also takes in whatever lies between them.
      span->start = std::min(span->start, word.start);
      span->end = std::max(span->end, word.end);
    }
  }
  // Only a backwards span is refused; one whose start equals its end is still returned.
  if (span && span->end < span->start) return std::nullopt;
  return span;
}

std::vector<Command> strike_commands_for_takes(const std::vector<std::vector<WordId>>& takes,
                                               std::size_t keeper, const std::set<WordId>& cut,
                                               const std::vector<SourceWord>& words) {
  std::vector<Command> commands;
  for (std::size_t i = 0; i < takes.size(); ++i) {
    const std::vector<WordId>& take = takes[i];
    // A keeper index past the last take matches nothing, so no take is spared.
    if (i == keeper || take.empty()) continue;
    // A take with even one word left uncut goes on and is struck over its full span.
    if (!cut.empty() && all_cut(take, cut)) continue;
    if (auto span = span_of_word_ids(take, words)) {
      commands.emplace_back(StructuralCommand{ToggleStrike{*span}});
    }
  }
  return commands;
}

bool is_content_word(std::string_view token) {
  return !token.empty() &&
         std::find(kFunctionWords.begin(), kFunctionWords.end(), token) == kFunctionWords.end();
}

std::vector<std::string> content_words(std::span<const std::string> tokens) {
  std::vector<std::string> kept;
  for (const std::string& token : tokens) {
    if (is_content_word(token)) kept.push_back(token);
  }
  return kept;
}

std::vector<SpeakerMatch> match_speakers_by_overlap(std::span<const SpeakerId> new_speakers,
                                                    std::span<const uint32_t> candidates,
                                                    const SpeakerOverlap& overlap) {
  std::vector<SpeakerMatch> matches;
  for (const SpeakerId speaker : new_speakers) {
    std::optional<std::pair<uint32_t, uint64_t>> best;
    bool tie = false;
    for (const uint32_t old_speaker : candidates) {
      const auto entry = overlap.find({speaker, old_speaker});
      // A zero count must not get through: with no best yet it would be taken as one and produce a
      // pair without any shared word.
      if (entry == overlap.end() || entry->second == 0) continue;
      // A strictly larger count also clears an earlier tie: counts 3, 3, 5 set the tie at the
      // second and drop it at the third. Candidates must be distinct, because a repeated one ties
      // with itself.
      if (!best || entry->second > best->second) {
        best = {old_speaker, entry->second};
        tie = false;
      } else if (entry->second == best->second) {
        tie = true;
      }
    }
    if (best && !tie) matches.push_back({speaker, best->first});
  }
  return matches;
}

std::vector<const SourceWord*> words_with_positive_duration(std::span<const SourceWord> words) {
  std::vector<const SourceWord*> kept;
  for (const SourceWord& word : words) {
    if (word.start < word.end) kept.push_back(&word);
  }
  return kept;
}

std::vector<TimeRange> word_time_ranges(std::span<const SourceWord> words) {
  std::vector<TimeRange> ranges;
  ranges.reserve(words.size());
  for (const SourceWord& word : words) ranges.push_back({word.start, word.end});
  return ranges;
}

std::vector<std::optional<std::string>> normalized_word_keys(std::span<const WordView> views) {
  std::vector<std::optional<std::string>> keys;
  keys.reserve(views.size());
  for (const WordView& view : views) {
    if (view.status == WordStatus::Kept) {
      keys.emplace_back(lowercase_text(trim_non_alphanumeric(view.text)));
    } else {
      // A cut word still takes a slot, so keys[i] belongs to views[i]. A kept word made only of
      // punctuation gets an empty string instead, which is not the same as none.
      keys.emplace_back(std::nullopt);
    }
  }
  return keys;
}

std::vector<std::string> lowercase_word_texts(std::span<const WordView> views) {
  std::vector<std::string> texts;
  texts.reserve(views.size());
  for (const WordView& view : views) texts.push_back(lowercase_text(view.text));
  return texts;
}

std::vector<const FillerPhrase*> non_empty_filler_phrases(const FillerVocabulary& phrases) {
  std::vector<const FillerPhrase*> kept;
  for (const FillerPhrase& phrase : phrases) {
    if (!phrase.empty()) kept.push_back(&phrase);
  }
  return kept;
}

std::vector<WordId> span_word_ids(std::span<const WordView> views, std::size_t offset,
                                  std::size_t length) {
  std::vector<WordId> ids;
  ids.reserve(length);
  for (const WordView& view : views.subspan(offset, length)) ids.push_back(view.id);
  return ids;
}

std::vector<std::optional<std::size_t>> first_word_indices(const std::vector<WordId>& ids,
                                                           const std::vector<SourceWord>& words) {
  // The distinct ids sorted, each with the first word found for it.
  std::vector<std::pair<WordId, std::optional<std::size_t>>> wanted;
  wanted.reserve(ids.size());
  for (WordId id : ids) wanted.emplace_back(id, std::nullopt);
  // The second members are all still empty here, so the pairs sort by id alone and repeated ids
  // become equal neighbours for unique to remove. For ids 9, 3, 3 this leaves 3, 9.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  auto lookup = [&](WordId id) {
    return std::lower_bound(wanted.begin(), wanted.end(), id,
                            [](const auto& entry, WordId key) { return entry.first < key; });
  };
  std::size_t unresolved = wanted.size();
  // Stops as soon as the last id is resolved; an id that no word has forces the scan to the end.
  for (std::size_t i = 0; i < words.size() && unresolved > 0; ++i) {
    auto found = lookup(words[i].id);
    // The check on found->second makes the earliest word win when several share an id, and keeps
    // unresolved from being lowered twice for one id.
    if (found == wanted.end() || found->first != words[i].id || found->second) continue;
    found->second = i;
    --unresolved;
  }
  std::vector<std::optional<std::size_t>> indices;
  indices.reserve(ids.size());
  // Reading the original ids brings back their order and repeats. The lookup cannot miss, since
  // wanted was built from these same ids.
  for (WordId id : ids) indices.push_back(lookup(id)->second);
  return indices;
}

std::vector<const SourceWord*> words_by_ids(const std::vector<WordId>& ids,
                                            const std::vector<SourceWord>& words) {
  std::vector<const SourceWord*> found;
  found.reserve(ids.size());
  for (const auto& index : first_word_indices(ids, words)) {
    if (index) found.push_back(&words[*index]);
  }
  return found;
}

}  // namespace vc
