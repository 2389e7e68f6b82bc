// A silence or other non-speech stretch of the source, with its cut state
// under the current edit.
#pragma once

#include <optional>

#include "core/edit/transcript.h"
#include "core/edit/view_json.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

struct Silence {
  TimeRange range;  // source seconds
  Rational duration{};
  NonSpeechKind kind = NonSpeechKind::Silence;
  std::optional<WordId> after_word;  // the word it follows
  WordStatus status = WordStatus::Kept;
  bool operator==(const Silence&) const = default;
};

constexpr auto json_record(RecordTag<Silence>) {
  return record<Silence>("Silence", field("range", &Silence::range),
                         field("duration", &Silence::duration), field("kind", &Silence::kind),
                         field("after_word", &Silence::after_word),
                         field("status", &Silence::status));
}

}  // namespace vc
