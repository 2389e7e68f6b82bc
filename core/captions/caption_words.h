// The words and cues of captions in output time, and the small routines that
// gather a cue's words and make caption text safe for an ASS event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/rational.h"

namespace vc {

struct CaptionWord {
  std::string text;  // the display text
  Rational start{};  // output time
  Rational end{};
  bool operator==(const CaptionWord&) const = default;
};

struct CaptionCue {
  std::string text;  // the words' texts joined by single spaces
  std::vector<CaptionWord> words;
  Rational start{};
  Rational end{};
  bool operator==(const CaptionCue&) const = default;
};

struct CueSpanMs {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const CueSpanMs&) const = default;
};

// Line feeds and carriage returns become spaces, a backslash a slash and braces
// parentheses, so that the text cannot end a line or open an override block.
std::string sanitize_ass_text(std::string_view text);

// Copies of the words at the positions, in the order of the positions; every
// position lies inside the list.
std::vector<CaptionWord> gather_caption_words(std::span<const CaptionWord> words,
                                              std::span<const std::size_t> indexes);

// The texts of the same words, borrowed from `words`.
std::vector<std::string_view> gather_caption_texts(std::span<const CaptionWord> words,
                                                   std::span<const std::size_t> indexes);

// Each cue's start and end in whole milliseconds: truncated microseconds (clamped
// to 64 bits), then divided by 1000.
std::vector<CueSpanMs> cue_spans_ms(std::span<const CaptionCue> cues);

}  // namespace vc
