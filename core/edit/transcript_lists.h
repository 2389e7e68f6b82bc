// Small list routines over the transcript and its word views that the retake
// tools, the project store and the transcript search rely on. Each keeps the
// order of its input and yields an empty list for an empty input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/word_view.h"
#include "core/time/time_range.h"

namespace vc {

// ---- Take strikes -------------------------------------------------------------

// The ids of the wholly cut words.
std::vector<WordId> cut_word_ids(std::span<const WordView> views);

// The smallest span covering the listed words; none for no ids, an unknown id,
// or words whose latest end lies before their earliest start.
std::optional<TimeRange> span_of_word_ids(const std::vector<WordId>& ids,
                                          const std::vector<SourceWord>& words);

// A ToggleStrike over the span of each take but the keeper, skipping empty takes,
// takes whose every word is already cut, and takes naming an unknown word.
std::vector<Command> strike_commands_for_takes(const std::vector<std::vector<WordId>>& takes,
                                               std::size_t keeper, const std::set<WordId>& cut,
                                               const std::vector<SourceWord>& words);

// False for the empty token and a fixed list of function words, compared as exact
// bytes (so "I" is a content word and "i" is not).
bool is_content_word(std::string_view token);

std::vector<std::string> content_words(std::span<const std::string> tokens);

// ---- Speaker matching ---------------------------------------------------------

using SpeakerOverlap = std::map<std::pair<SpeakerId, uint32_t>, uint64_t>;

struct SpeakerMatch {
  SpeakerId new_speaker = 0;
  uint32_t old_speaker = 0;
  bool operator==(const SpeakerMatch&) const = default;
};

// Pairs each new speaker with the old speaker that shares the most words with it;
// a new speaker that shares none, or whose highest count two old speakers share,
// gets no pair. `overlap` counts words per (new speaker, old speaker).
std::vector<SpeakerMatch> match_speakers_by_overlap(std::span<const SpeakerId> new_speakers,
                                                    std::span<const uint32_t> candidates,
                                                    const SpeakerOverlap& overlap);

// ---- Transcript and filler lists ----------------------------------------------

// The words whose start is strictly before their end.
std::vector<const SourceWord*> words_with_positive_duration(std::span<const SourceWord> words);

std::vector<TimeRange> word_time_ranges(std::span<const SourceWord> words);

// Per view: none when any part of the word is cut, else its text trimmed of
// non-alphanumeric ends and then lowercased.
std::vector<std::optional<std::string>> normalized_word_keys(std::span<const WordView> views);

// Every view's text lowercased, cut or not.
std::vector<std::string> lowercase_word_texts(std::span<const WordView> views);

std::vector<const FillerPhrase*> non_empty_filler_phrases(const FillerVocabulary& phrases);

// The ids of views[offset, offset + length); the caller keeps the span inside.
std::vector<WordId> span_word_ids(std::span<const WordView> views, std::size_t offset,
                                  std::size_t length);

// For each id, the index of the first word with that id, or none. One pass over
// the words, so a long selection stays linear in the transcript.
std::vector<std::optional<std::size_t>> first_word_indices(const std::vector<WordId>& ids,
                                                           const std::vector<SourceWord>& words);

// For each id, the first word with that id; unknown ids are skipped and a repeated
// id gives its word again.
std::vector<const SourceWord*> words_by_ids(const std::vector<WordId>& ids,
                                            const std::vector<SourceWord>& words);

}  // namespace vc
