// Transcript search and bulk corrections over the word views of an edit: a
// query's words must each occur, in order, inside consecutive words' display
// texts (lowercased), so punctuation around a word never stops a match and a
// short query word also finds the longer words that hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/edit/view_json.h"
#include "core/edit/word_view.h"
#include "core/json/record.h"
#include "core/json/values.h"

namespace vc {

struct SearchMatch {
  std::vector<WordId> words;
  Rational at{};  // source time of the first word; 0 when the transcript lacks it
  int64_t seq = 0;
  WordStatus status = WordStatus::Kept;  // kept, cut, or partially cut when mixed
  bool operator==(const SearchMatch&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<SearchMatch>) {
  return record<SearchMatch>("SearchMatch", field("words", &SearchMatch::words),
                             field("at", &SearchMatch::at), field("seq", &SearchMatch::seq),
                             field("status", &SearchMatch::status));
}

// Kept when every view is kept, cut when every one is cut, else partially cut.
WordStatus combined_word_status(std::span<const WordView> views);

// The words of the text between runs of white space, lowercased.
std::vector<std::string> split_lowercase_words(std::string_view text);

// The matches of the query words among the views, which never overlap; the
// transcript words give each match its time.
std::vector<SearchMatch> search_word_views(std::span<const WordView> views,
                                           const std::vector<SourceWord>& words,
                                           std::span<const std::string> query_words);

// No matches for a blank query or when the word views cannot be computed.
std::vector<SearchMatch> search_transcript(const SourceTranscript& source, const EditState& state,
                                           std::string_view query);

struct CorrectionPlan {
  std::vector<Command> commands;  // CorrectWord, match by match in word order
  int64_t corrected = 0;          // the matches corrected
  bool operator==(const CorrectionPlan&) const = default;
};

// Corrects every match whose number (from 0) is not excluded.
CorrectionPlan correct_all_matches(const SourceTranscript& source, const EditState& state,
                                   std::string_view query, std::string_view replacement,
                                   std::span<const uint64_t> exclude);

// The new text of each matched word: its piece of the replacement (the last
// word takes any surplus, words beyond the replacement get an empty piece)
// spliced over the query word inside its display text.
std::vector<std::pair<WordId, std::string>> match_correction_terms(
    std::span<const WordId> match_words, std::span<const std::string_view> replacement_words,
    const std::unordered_map<WordId, std::string>& display_texts,
    std::span<const std::string> query_words);

// The display text with its first occurrence of the (lowercase) query word
// replaced by the piece, the characters around it kept; none when the query
// word is empty or not found character by character.
std::optional<std::string> splice_replacement(std::string_view display_text,
                                              std::string_view query_word, std::string_view piece);

}  // namespace vc
