// One hit of a transcript search.
#pragma once

#include <cstdint>
#include <vector>

#include "core/edit/view_json.h"
#include "core/json/record.h"
#include "core/json/values.h"

namespace vc {

struct SearchMatch {
  std::vector<WordId> words;
  Rational at{};  // source time of the first word
  int64_t seq = 0;
  WordStatus status = WordStatus::Kept;
  bool operator==(const SearchMatch&) const = default;
};

constexpr auto json_record(RecordTag<SearchMatch>) {
  return record<SearchMatch>("SearchMatch", field("words", &SearchMatch::words),
                             field("at", &SearchMatch::at), field("seq", &SearchMatch::seq),
                             field("status", &SearchMatch::status));
}

}  // namespace vc
