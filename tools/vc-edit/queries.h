// The transcript tools a vc-edit script can run between its edit steps: each
// answers with the reply its engine operation gives, and the ones that edit
// apply their commands as one Compound, one undo step.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/edit/edit_origin.h"
#include "core/edit/ids.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/reply_table.h"
#include "core/json/record.h"

namespace vc {

struct EditModel;

// {"language": L}: the word views with the vocabulary of language L.
struct FillersQuery {
  std::optional<std::string> language;
};
struct StrikeFillersQuery {
  std::optional<std::string> language;
};
struct SearchQuery {
  std::string query;
};
struct CorrectAllQuery {
  std::string query;
  std::string replacement;
  std::optional<std::vector<uint64_t>> exclude;
};
// `phrases` as the project stores them, one comma-separated text.
struct DisclosureQuery {
  std::optional<std::string> phrases;
  std::optional<uint32_t> within_secs;
};

struct DetectTakesQuery {
  std::optional<uint32_t> max_gap_secs;
  std::optional<uint32_t> min_similarity_permille;
};
struct StrikeTakesQuery {
  std::vector<std::vector<WordId>> takes;
  uint64_t keeper = 0;
};

using TranscriptQuery = std::variant<FillersQuery, StrikeFillersQuery, SearchQuery, CorrectAllQuery,
                                     DisclosureQuery, DetectTakesQuery, StrikeTakesQuery>;

template <class = void>
inline auto json_record(RecordTag<FillersQuery>) {
  return record<FillersQuery>("Fillers", field("language", &FillersQuery::language));
}
template <class = void>
inline auto json_record(RecordTag<StrikeFillersQuery>) {
  return record<StrikeFillersQuery>("StrikeFillers",
                                    field("language", &StrikeFillersQuery::language));
}
template <class = void>
inline auto json_record(RecordTag<CorrectAllQuery>) {
  return record<CorrectAllQuery>("CorrectAll", field("query", &CorrectAllQuery::query),
                                 field("replacement", &CorrectAllQuery::replacement),
                                 field("exclude", &CorrectAllQuery::exclude));
}
template <class = void>
inline auto json_record(RecordTag<DisclosureQuery>) {
  return record<DisclosureQuery>("CheckDisclosure", field("phrases", &DisclosureQuery::phrases),
                                 field("within_secs", &DisclosureQuery::within_secs));
}

template <class = void>
inline auto json_record(RecordTag<DetectTakesQuery>) {
  return record<DetectTakesQuery>(
      "DetectTakes", field("max_gap_secs", &DetectTakesQuery::max_gap_secs),
      field("min_similarity_permille", &DetectTakesQuery::min_similarity_permille));
}
template <class = void>
inline auto json_record(RecordTag<StrikeTakesQuery>) {
  return record<StrikeTakesQuery>("StrikeTakes", field("takes", &StrikeTakesQuery::takes),
                                  field("keeper", &StrikeTakesQuery::keeper));
}

// The reply, or the error the operation would end with.
[[nodiscard]] std::expected<Reply, IpcError> run_query(EditModel& model,
                                                       const TranscriptQuery& query,
                                                       EditOrigin origin);

}  // namespace vc
