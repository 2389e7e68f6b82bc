// The pauses of the transcript and the speech of a rendered range.
//
// A silence is a stored non-speech region of a listed kind, longer than the
// minimum, placed after the word that starts last before it and marked with
// how much of it the edit cuts. Speech intervals are the caption cues of a
// range, in seconds from the range's start, for the treatments that must know
// where speech is.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "core/captions/caption_cues.h"
#include "core/edit/command.h"
#include "core/edit/edit_state.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/view_json.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

// How much of a region the edit cuts: the same three states as a word's.
using SilenceStatus = WordStatus;

struct SilenceFilter {
  std::vector<NonSpeechKind> kinds;  // matched by membership
  Rational min_duration{};           // a region must be strictly longer
  bool operator==(const SilenceFilter&) const = default;
};

struct Silence {
  TimeRange range;  // source seconds
  Rational duration{};
  NonSpeechKind kind = NonSpeechKind::Silence;
  std::optional<WordId> after_word;  // the word it follows
  SilenceStatus status = SilenceStatus::Kept;
  bool operator==(const Silence&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<Silence>) {
  return record<Silence>("Silence", field("range", &Silence::range),
                         field("duration", &Silence::duration), field("kind", &Silence::kind),
                         field("after_word", &Silence::after_word),
                         field("status", &Silence::status));
}

// One span of speech, in seconds from the start of the rendered range.
struct SpeechInterval {
  float start_s = 0;
  float end_s = 0;
  bool operator==(const SpeechInterval&) const = default;
};

// Silence and no-speech regions longer than `min_duration`; music is never
// listed.
SilenceFilter default_silence_filter(const Rational& min_duration);

// The regions the filter passes, sorted by start (equal starts keep their
// stored order), cut state from the timeline's excluded source time (none
// without a timeline). An exact sum that overflows fails the whole list. A
// stored region that does not end after its start breaks the store's schema
// and throws InternalError.
[[nodiscard]] std::expected<std::vector<Silence>, RationalError> silence_spans_from_regions(
    const SourceTranscript& source, const Timeline* timeline, const SilenceFilter& filter);

// One ToggleStrike over each silence that the edit does not cut at all, in
// list order: striking a partly cut silence would toggle its cut part back in.
std::vector<Command> strike_commands_for_uncut_silences(const std::vector<Silence>& silences);

// The caption cues of the output range as speech intervals, in cue order;
// none when the range has no cue.
[[nodiscard]] std::expected<std::optional<std::vector<SpeechInterval>>, RationalError>
caption_cue_spans(const SourceTranscript& source, const EditState& state, const CaptionRange& range,
                  bool punctuation_cues);

}  // namespace vc
