/*
 * Finds filler phrases in a transcript and turns them into strike commands. A vocabulary is picked
 * by language, find_filler_spans matches its phrases against normalized word keys from left to
 * right, and filler_strike_commands makes one toggle per word found. Spans refer to words by id,
 * so the second step looks them up again to get their times.
 */
#include "core/edit/fillers.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "core/edit/text_keys.h"
#include "core/edit/transcript_lists.h"

namespace vc {

namespace {

// Whether the phrase matches the keys at position i: one key per phrase word,
// none of them missing (a cut word) or empty (only punctuation), each equal to
// its word.
bool matches_at(const std::vector<std::optional<std::string>>& keys, std::size_t i,
                const FillerPhrase& phrase) {
  // Keeps keys[i + j] in range. The subtraction cannot wrap, because the caller's loop holds i
  // below keys.size().
  if (phrase.size() > keys.size() - i) return false;
  for (std::size_t j = 0; j < phrase.size(); ++j) {
    if (!keys[i + j] || keys[i + j]->empty() || *keys[i + j] != phrase[j]) return false;
  }
  return true;
}

struct LanguageFillers {
  std::string_view code;
  FillerVocabulary vocabulary;
};

// The vocabularies that replace the default for their language.
const std::vector<LanguageFillers>& language_fillers() {
  static const std::vector<LanguageFillers> table = {
      {"es", {{"eh"}, {"em"}, {"ehm"}, {"mm"}, {"mmm"}, {"o", "sea"}}},
      {"fr", {{"euh"}, {"heu"}, {"euhm"}, {"hum"}, {"hmm"}, {"mm"}, {"bah"}}},
      {"pt", {{"hã"}, {"ãh"}, {"hum"}, {"hmm"}, {"mm"}, {"eh"}, {"epá"}, {"ó", "pá"}, {"né"}}},
  };
  return table;
}

}  // namespace

FillerVocabulary default_filler_words() {
  return {{"um"}, {"uh"}, {"like"}, {"you", "know"}};
}

FillerVocabulary filler_words_for_language(std::optional<std::string_view> language) {
  if (language) {
    // The comparison is exact after trimming and lowercasing: " FR " finds the French row, but
    // "fr-CA" gets the default list.
    const std::string code = lowercase_text(trim_white_space(*language));
    for (const LanguageFillers& row : language_fillers()) {
      if (row.code == code) return row.vocabulary;
    }
  }
  return default_filler_words();
}

std::vector<FillerSpan> find_filler_spans(std::span<const WordView> views,
                                          const FillerVocabulary& vocabulary) {
  std::vector<const FillerPhrase*> phrases = non_empty_filler_phrases(vocabulary);
  // The search below takes the first match, so longer phrases must come first: "you know" has to
  // win over a plain "you". The stable sort keeps vocabulary order among equal lengths.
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
    // Skips the whole phrase, so spans never overlap. Empty phrases were filtered out above; one
    // would match without advancing i.
    i += (*phrase)->size();
  }
  return spans;
}

std::vector<Command> filler_strike_commands(std::span<const FillerSpan> spans,
                                            const std::vector<SourceWord>& words) {
  std::vector<WordId> ids;
  for (const FillerSpan& span : spans) ids.insert(ids.end(), span.word_ids.begin(), span.word_ids.end());
  std::vector<Command> commands;
  commands.reserve(ids.size());
  for (const SourceWord* word : words_by_ids(ids, words)) {
    commands.emplace_back(StructuralCommand{ToggleStrike{{word->start, word->end}}});
  }
  return commands;
}

}  // namespace vc
