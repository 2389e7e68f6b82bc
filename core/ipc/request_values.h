// Values that only requests carry.
//
// - The keywords EditMode ("mode" of setEditMode) and ScanKind ("scan" of
//   cancelScan), each a choice: a string naming the value, or an object with
//   that one key whose value is null or {}; a number never stands for a keyword.
// - LabelRangeDesc, one range of an addLabels request:
//   {"start_word":3,"end_word":9,"note":null} or [3,9,null]; the array holds
//   all three, the note null for none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/edit/timeline.h"
#include "core/json/choice.h"
#include "core/json/record.h"

namespace vc {

enum class EditMode : uint8_t { Edit, Correct };

enum class ScanKind : uint8_t { Reactions, Waveform, Diarize, Analysis, Audition };

constexpr auto json_choice(ChoiceTag<EditMode>) {
  return choice<EditMode>("edit", "correct");
}

constexpr auto json_choice(ChoiceTag<ScanKind>) {
  return choice<ScanKind>("reactions", "waveform", "diarize", "analysis", "audition");
}

// The words need not exist and may come in either order: the engine judges them.
struct LabelRangeDesc {
  WordId start_word = 0;
  WordId end_word = 0;
  std::optional<std::string> note;
  bool operator==(const LabelRangeDesc&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<LabelRangeDesc>) {
  return record<LabelRangeDesc>("LabelRangeDesc", field("start_word", &LabelRangeDesc::start_word),
                                field("end_word", &LabelRangeDesc::end_word),
                                field("note", &LabelRangeDesc::note));
}

}  // namespace vc
