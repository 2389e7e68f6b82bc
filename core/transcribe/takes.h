// Repeated takes of the same line: each take, and the group they form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/edit/view_json.h"
#include "core/json/record.h"
#include "core/json/values.h"

namespace vc {

struct Take {
  std::vector<WordId> words;  // in transcript order
  int64_t seq = 0;            // of its first word
  Rational source{};          // source start of its first word
  std::string text;           // its words' display texts joined by spaces
  WordStatus status = WordStatus::Kept;
  bool operator==(const Take&) const = default;
};

struct TakeGroup {
  std::vector<Take> takes;  // in transcript order
  int64_t score_permille = 0;
  bool cued = false;  // a restart cue lies between takes
  bool operator==(const TakeGroup&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<Take>) {
  return record<Take>("Take", field("words", &Take::words), field("seq", &Take::seq),
                      rational_parts_field(&Take::source, "source_num", "source_den"),
                      field("text", &Take::text), field("status", &Take::status));
}

template <class = void>
constexpr auto json_record(RecordTag<TakeGroup>) {
  return record<TakeGroup>("TakeGroup", field("takes", &TakeGroup::takes),
                           field("score_permille", &TakeGroup::score_permille),
                           field("cued", &TakeGroup::cued));
}

}  // namespace vc
