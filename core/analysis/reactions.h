// A detected audience reaction (a laugh, applause) in the source.
#pragma once

#include <cstdint>

#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

// Source times in microseconds; levels in dB, null on the wire when not finite.
struct ReactionCandidate {
  int64_t start_micros = 0;
  int64_t duration_micros = 0;
  int64_t peak_micros = 0;
  float prominence_db = 0;
  float level_db = 0;
  float baseline_db = 0;
  bool operator==(const ReactionCandidate&) const = default;
};

constexpr auto json_record(RecordTag<ReactionCandidate>) {
  return record<ReactionCandidate>("ReactionCandidate",
                                   field("start_micros", &ReactionCandidate::start_micros),
                                   field("duration_micros", &ReactionCandidate::duration_micros),
                                   field("peak_micros", &ReactionCandidate::peak_micros),
                                   field("prominence_db", &ReactionCandidate::prominence_db),
                                   field("level_db", &ReactionCandidate::level_db),
                                   field("baseline_db", &ReactionCandidate::baseline_db));
}

}  // namespace vc
