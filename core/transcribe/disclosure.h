// The disclosure check: whether a required phrase is spoken, and kept, within
// the opening window of the programme.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/time/rational.h"

namespace vc {

enum class DisclosureOutcome : uint8_t { Present, Struck, Missing };

constexpr auto json_choice(ChoiceTag<DisclosureOutcome>) {
  return choice<DisclosureOutcome>("present", "struck", "missing");
}

// One occurrence of a disclosure phrase.
struct PhraseHit {
  std::string phrase;
  std::vector<WordId> words;
  int64_t seq = 0;
  Rational source{};
  Rational output{};
  bool intact = false;
  bool operator==(const PhraseHit&) const = default;
};

struct DisclosureReport {
  DisclosureOutcome outcome = DisclosureOutcome::Missing;
  bool within = false;
  uint32_t within_secs = 0;  // the window of the check
  std::optional<PhraseHit> first;
  std::vector<PhraseHit> hits;
  bool operator==(const DisclosureReport&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<PhraseHit>) {
  return record<PhraseHit>("PhraseHit", field("phrase", &PhraseHit::phrase),
                           field("words", &PhraseHit::words), field("seq", &PhraseHit::seq),
                           rational_parts_field(&PhraseHit::source, "source_num", "source_den"),
                           rational_parts_field(&PhraseHit::output, "output_num", "output_den"),
                           field("intact", &PhraseHit::intact));
}

template <class = void>
constexpr auto json_record(RecordTag<DisclosureReport>) {
  return record<DisclosureReport>("DisclosureReport", field("outcome", &DisclosureReport::outcome),
                                  field("within", &DisclosureReport::within),
                                  field("within_secs", &DisclosureReport::within_secs),
                                  field("first", &DisclosureReport::first),
                                  field("hits", &DisclosureReport::hits));
}

// The phrases every check looks for after the project's own.
inline constexpr std::array<std::string_view, 12> kBuiltInDisclosurePhrases = {
    "sponsored by",        "this video is sponsored", "paid partnership",      "paid promotion",
    "in partnership with", "sent to me for free",     "sent me this for free", "gifted to me",
    "affiliate link",      "affiliate links",         "earn a commission",     "commission on"};

inline constexpr uint32_t kDefaultDisclosureWithinSecs = 60;

// The project's phrases, then the built-in ones, trimmed, without empty ones,
// and without a phrase that lowercases like an earlier one (the first writing
// wins).
std::vector<std::string> disclosure_phrase_list(std::span<const std::string> project_phrases);

// What setDisclosurePhrases stores for the text: its comma-separated pieces
// joined with ", ", or none (the setting removed) when no piece is left.
std::optional<std::string> disclosure_phrases_setting(std::string_view text);

// Whether a phrase is still spoken in the programme, and whether the first one
// kept starts within `within_secs` of its start. Fails only when the words'
// times cannot be computed.
[[nodiscard]] std::expected<DisclosureReport, RationalError> check_disclosure(
    const SourceTranscript& source, const EditState& state,
    std::span<const std::string> project_phrases, uint32_t within_secs);

}  // namespace vc
