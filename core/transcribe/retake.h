// Retake detection: stretches of the transcript said two or more times in a
// row. Windows of words are compared pairwise by the tokens they share (plus a
// bonus when a restart cue such as "sorry" lies between them); overlapping
// similar pairs form a group, and local alignment of the tokens then finds
// where each take of the group begins and ends. The user keeps one take and
// strikes the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/edit/word_view.h"
#include "core/time/rational.h"
#include "core/transcribe/takes.h"

namespace vc {

struct TakeDetectOptions {
  Rational max_gap{45, 1};  // the longest pause allowed between two takes
  uint32_t window = 8;      // words per compared window
  uint32_t step = 2;        // words between the starts of consecutive windows
  double min_similarity = 0.5;
  double cue_bonus = 0.15;  // added when a restart cue lies between two windows
  bool operator==(const TakeDetectOptions&) const = default;
};

// The options of detectTakes: the gap in whole seconds (45 when absent) and
// the similarity in thousandths (500 when absent).
TakeDetectOptions take_detect_options(std::optional<uint32_t> max_gap_secs,
                                      std::optional<uint32_t> min_similarity_permille);

// Any one of them, heard between two windows, marks a restart.
inline constexpr std::array<std::string_view, 9> kRestartCues = {"let me try that again",
                                                                 "let me do that again",
                                                                 "let me do that line again",
                                                                 "let me say that again",
                                                                 "take two",
                                                                 "one more time",
                                                                 "scratch that",
                                                                 "hold on",
                                                                 "sorry"};

// The text without the characters that are neither alphanumeric nor white
// space, lowercased: "Don't!" gives "dont".
std::string keep_alphanumeric_and_space(std::string_view text);

// One token per view.
std::vector<std::string> retake_tokens(std::span<const WordView> views);

// Where the best local alignment of two inclusive position ranges lies, and
// how good it is (0 to 1).
struct TokenAlignment {
  int64_t a_start = 0;
  int64_t a_end = 0;
  int64_t b_start = 0;
  int64_t b_end = 0;
  double score = 0;
  bool operator==(const TokenAlignment&) const = default;
};

// Smith-Waterman over tokens [a0, a1] and [b0, b1]: +3 for equal tokens, -2
// for others and -2 per gap.
TokenAlignment align_token_ranges(std::span<const std::string> tokens, int64_t a0, int64_t a1,
                                  int64_t b0, int64_t b1);

// The take of views [first, last].
Take take_from_word_range(std::span<const WordView> views, std::span<const SourceWord> words,
                          size_t first, size_t last);

// The groups in transcript order; none when the word views cannot be
// computed. A pause between words that does not fit 64 bits is the error.
[[nodiscard]] std::expected<std::vector<TakeGroup>, RationalError> detect_takes(
    const SourceTranscript& source, const EditState& state, const TakeDetectOptions& options);

// A RestoreStrike over the keeper when any of its words is cut, then a
// ToggleStrike over each other take that is not wholly cut. No command for a
// keeper outside the list.
std::vector<Command> strike_takes(const SourceTranscript& source, const EditState& state,
                                  const std::vector<std::vector<WordId>>& takes, uint64_t keeper);

}  // namespace vc
