#include "core/edit/internal/fillers.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "core/edit/transcript_lists.h"

namespace vc {

namespace {

// Whether the phrase matches the keys at position i: one key per phrase word,
// none of them missing (a cut word) or empty (only punctuation), each equal to
// its word.
bool matches_at(const std::vector<std::optional<std::string>>& keys, std::size_t i,
                const FillerPhrase& phrase) {
  if (phrase.size() > keys.size() - i) return false;
  for (std::size_t j = 0; j < phrase.size(); ++j) {
    if (!keys[i + j] || keys[i + j]->empty() || *keys[i + j] != phrase[j]) return false;
  }
  return true;
}

}  // namespace

FillerVocabulary default_filler_words() {
  return {{"um"}, {"uh"}, {"like"}, {"you", "know"}};
}

std::vector<FillerSpan> find_filler_spans(std::span<const WordView> views,
                                          const FillerVocabulary& vocabulary) {
  std::vector<const FillerPhrase*> phrases = non_empty_filler_phrases(vocabulary);
  std::stable_sort(
      phrases.begin(), phrases.end(),
      [](const FillerPhrase* a, const FillerPhrase* b) { return a->size() > b->size(); });
  const std::vector<std::optional<std::string>> keys = normalized_word_keys(views);

  std::vector<FillerSpan> spans;
  std::size_t i = 0;
  while (i < keys.size()) {
    const auto phrase = std::find_if(phrases.begin(), phrases.end(), [&](const FillerPhrase* p) {
      return matches_at(keys, i, *p);
    });
    if (phrase == phrases.end()) {
      ++i;
      continue;
    }
    spans.push_back({span_word_ids(views, i, (*phrase)->size())});
    i += (*phrase)->size();
  }
  return spans;
}

}  // namespace vc
