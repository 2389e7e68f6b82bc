// The disclosure check: whether a required phrase is spoken, and kept, within
// the opening window of the programme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/transcript.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/values.h"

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

constexpr auto json_record(RecordTag<PhraseHit>) {
  return record<PhraseHit>("PhraseHit", field("phrase", &PhraseHit::phrase),
                           field("words", &PhraseHit::words), field("seq", &PhraseHit::seq),
                           rational_parts_field(&PhraseHit::source, "source_num", "source_den"),
                           rational_parts_field(&PhraseHit::output, "output_num", "output_den"),
                           field("intact", &PhraseHit::intact));
}

constexpr auto json_record(RecordTag<DisclosureReport>) {
  return record<DisclosureReport>("DisclosureReport", field("outcome", &DisclosureReport::outcome),
                                  field("within", &DisclosureReport::within),
                                  field("within_secs", &DisclosureReport::within_secs),
                                  field("first", &DisclosureReport::first),
                                  field("hits", &DisclosureReport::hits));
}

}  // namespace vc
