// The source facts an edit works over: the transcript words, non-speech regions,
// speakers and the source duration. The edit operations only read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/edit/timeline.h"
#include "core/time/rational.h"

namespace vc {

struct SourceWord {
  WordId id = 0;
  int64_t seq = 0;
  std::string text;
  Rational start{};  // source seconds
  Rational end{};
  bool operator==(const SourceWord&) const = default;
};

enum class NonSpeechKind { NoSpeech, Silence, Music };

struct NonSpeechRegion {
  Rational start{};
  Rational end{};
  NonSpeechKind kind = NonSpeechKind::NoSpeech;
  bool operator==(const NonSpeechRegion&) const = default;
};

struct Speaker {
  SpeakerId id = 0;
  std::string label;
  bool operator==(const Speaker&) const = default;
};

struct SourceTranscript {
  std::vector<SourceWord> words;  // transcript order
  std::vector<NonSpeechRegion> non_speech;
  std::vector<Speaker> speakers;
  Rational duration{};  // the source duration D
  std::map<WordId, SpeakerId> word_speakers;
  bool operator==(const SourceTranscript&) const = default;
};

// The first word with the id, or null.
inline const SourceWord* find_word(std::span<const SourceWord> words, WordId id) {
  auto it = std::ranges::find(words, id, &SourceWord::id);
  return it == words.end() ? nullptr : &*it;
}

}  // namespace vc
