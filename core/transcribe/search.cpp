/*
 * Finds runs of words regardless of case and plans corrections for them. A query is split into
 * lowercase words, and search_word_views looks for consecutive views whose texts contain them in
 * order. correct_all_matches runs the same search, spreads the replacement over the words of a
 * match with match_correction_terms, and uses splice_replacement to keep the characters around the
 * replaced part. Its commands are returned, not applied. A blank query or absent views give an
 * empty result.
 */
#include "core/transcribe/search.h"

#include <algorithm>
#include <unordered_set>

#include "core/edit/text_keys.h"
#include "core/edit/transcript_lists.h"

namespace vc {
namespace {

bool matches_at(const std::vector<std::string>& tokens, size_t j,
                std::span<const std::string> query_words) {
  // j must not exceed the number of tokens, or the subtraction would wrap. A query word need only
  // occur inside its token, so "shel" finds "shelves,".
  if (query_words.size() > tokens.size() - j) return false;
  for (size_t k = 0; k < query_words.size(); ++k) {
    if (tokens[j + k].find(query_words[k]) == std::string::npos) return false;
  }
  return true;
}

std::string joined(std::span<const std::string_view> words) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

WordStatus combined_word_status(std::span<const WordView> views) {
  const auto all = [&](WordStatus s) {
    return std::ranges::all_of(views, [s](const WordView& v) { return v.status == s; });
  };
  // An empty span counts as Kept, since all_of holds for no elements. One kept and one cut word
  // give PartiallyCut.
  if (all(WordStatus::Kept)) return WordStatus::Kept;
  return all(WordStatus::Cut) ? WordStatus::Cut : WordStatus::PartiallyCut;
}

std::vector<std::string> split_lowercase_words(std::string_view text) {
  std::vector<std::string> words;
  for (const std::string_view piece : split_white_space(text))
    words.push_back(lowercase_text(piece));
  return words;
}

std::vector<SearchMatch> search_word_views(std::span<const WordView> views,
                                           const std::vector<SourceWord>& words,
                                           std::span<const std::string> query_words) {
  std::vector<SearchMatch> matches;
  if (query_words.empty()) return matches;
  const std::vector<std::string> tokens = lowercase_word_texts(views);
  const size_t m = query_words.size();
  for (size_t j = 0; j < tokens.size();) {
    if (!matches_at(tokens, j, query_words)) {
      ++j;
      continue;
    }
    const auto matched = views.subspan(j, m);
    matches.push_back({span_word_ids(views, j, m), Rational{0, 1}, matched.front().seq,
                       combined_word_status(matched)});
    // Skipping the whole match keeps matches from sharing words: "a a a" searched for "a a" gives
    // one match, at the first word.
    j += m;
  }
  // Each match's time from its first word, looked up for all matches in one pass.
  std::vector<WordId> first_ids;
  first_ids.reserve(matches.size());
  for (const SearchMatch& match : matches) first_ids.push_back(match.words.front());
  const auto indices = first_word_indices(first_ids, words);
  for (size_t i = 0; i < matches.size(); ++i) {
    // A first word without an index leaves the time at the 0 set above.
    if (indices[i]) matches[i].at = words[*indices[i]].start;
  }
  return matches;
}

std::vector<SearchMatch> search_transcript(const SourceTranscript& source, const EditState& state,
                                           std::string_view query) {
  const std::vector<std::string> query_words = split_lowercase_words(query);
  if (query_words.empty()) return {};
  const auto views = word_views_with_default_fillers(source, state);
  if (!views) return {};
  return search_word_views(*views, source.words, query_words);
}

CorrectionPlan correct_all_matches(const SourceTranscript& source, const EditState& state,
                                   std::string_view query, std::string_view replacement,
                                   std::span<const uint64_t> exclude) {
  CorrectionPlan plan;
  const std::vector<std::string> query_words = split_lowercase_words(query);
  if (query_words.empty()) return plan;
  const auto views = word_views_with_default_fillers(source, state);
  if (!views) return plan;
  const std::vector<SearchMatch> matches = search_word_views(*views, source.words, query_words);
  if (matches.empty()) return plan;

  std::unordered_map<WordId, std::string> display_texts;
  display_texts.reserve(views->size());
  for (const WordView& view : *views) display_texts.emplace(view.id, view.text);
  const std::vector<std::string_view> replacement_words = split_white_space(replacement);
  const std::unordered_set<uint64_t> excluded(exclude.begin(), exclude.end());
  for (size_t number = 0; number < matches.size(); ++number) {
    // number is the zero-based place among all matches, excluded ones included, so leaving one out
    // does not shift the rest.
    if (excluded.contains(number)) continue;
    for (auto& [word, text] : match_correction_terms(matches[number].words, replacement_words,
                                                     display_texts, query_words)) {
      plan.commands.emplace_back(CorrectionCommand{CorrectWord{word, std::move(text)}});
    }
    ++plan.corrected;
  }
  return plan;
}

std::vector<std::pair<WordId, std::string>> match_correction_terms(
    std::span<const WordId> match_words, std::span<const std::string_view> replacement_words,
    const std::unordered_map<WordId, std::string>& display_texts,
    std::span<const std::string> query_words) {
  const size_t m = match_words.size();
  const size_t r = replacement_words.size();
  std::vector<std::pair<WordId, std::string>> terms;
  terms.reserve(m);
  for (size_t k = 0; k < m; ++k) {
    std::string piece;
    // With more replacement words than matched words, the last matched word takes all that remain:
    // "a b c" over two words gives "a" and "b c". With fewer, the surplus matched words get an
    // empty piece.
    if (k + 1 == m && r > m) {
      piece = joined(replacement_words.subspan(k));
    } else if (k < r) {
      piece = replacement_words[k];
    }
    const auto display = display_texts.find(match_words[k]);
    if (display != display_texts.end() && k < query_words.size()) {
      // When the query word cannot be located in the display text, the bare piece stands for the
      // whole word.
      if (auto spliced = splice_replacement(display->second, query_words[k], piece)) {
        piece = std::move(*spliced);
      }
    }
    terms.emplace_back(match_words[k], std::move(piece));
  }
  return terms;
}

std::optional<std::string> splice_replacement(std::string_view display_text,
                                              std::string_view query_word, std::string_view piece) {
  if (query_word.empty()) return std::nullopt;
  // Lowercasing can change how many bytes a character takes, so positions found in the lowered
  // text are mapped back before the display text is cut.
  const CharacterLowercase lowered = lowercase_by_character(display_text);
  const size_t found = lowered.text.find(query_word);
  if (found == std::string::npos) return std::nullopt;
  const size_t after = found + query_word.size();
  const size_t n = lowered.source_offsets[found];
  const size_t p =
      after < lowered.text.size() ? lowered.source_offsets[after] : display_text.size();
  // When both ends map to the same source offset, the range covers no text and there is nothing to
  // replace.
  if (n >= p) return std::nullopt;
  // For "Bookshelf", query word "shelf" and piece "case", n is 4 and p is 9, which gives
  // "Bookcase".
  std::string spliced(display_text.substr(0, n));
  spliced += piece;
  spliced += display_text.substr(p);
  return spliced;
}

}  // namespace vc
