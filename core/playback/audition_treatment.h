// What one side of an A/B audition applies ("a" and "b" of auditionAudio): an
// optional loudness target, audio cleanup and room-echo reduction.
//
//   {"loudness":{"preset":"podcast"},"cleanup":true}   [null,true,true]
//
// Every field may be left out, in an object or at the end of an array of at
// most three: loudness none, both treatments off. Null gives no loudness but
// is refused for a treatment ("invalid type: null, expected a boolean").
#pragma once

#include <optional>

#include "core/json/record.h"
#include "core/project/loudness.h"

namespace vc {

struct AuditionTreatment {
  std::optional<LoudnessTarget> loudness;
  bool cleanup = false;
  bool room_echo = false;
  bool operator==(const AuditionTreatment&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<AuditionTreatment>) {
  return record<AuditionTreatment>(
      "AuditionTreatment", defaulted_field("loudness", &AuditionTreatment::loudness, std::nullopt),
      defaulted_field("cleanup", &AuditionTreatment::cleanup, false),
      defaulted_field("room_echo", &AuditionTreatment::room_echo, false));
}

}  // namespace vc
