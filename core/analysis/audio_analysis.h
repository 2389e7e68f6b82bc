// The audio analysis of a programme: what it was measured over, why it may
// have been declined, and its four readings, each absent when not taken.
// Floats that are not finite are written null.
#pragma once

#include <cstdint>
#include <optional>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

// The JSON names below are matched to the enumerators by position, so a new or moved enumerator
// needs the same change in its json_choice.
enum class AnalysisBasis : uint8_t { Edit, WholeSource };
enum class DeclineReason : uint8_t { NoAudio };

constexpr auto json_choice(ChoiceTag<AnalysisBasis>) {
  return choice<AnalysisBasis>("edit", "wholeSource");
}
constexpr auto json_choice(ChoiceTag<DeclineReason>) {
  return choice<DeclineReason>("noAudio");
}

// The zeros are only initial values, not a mark for "not measured": 0 LUFS would be extremely
// loud. A reading that was not taken is an empty optional in AudioAnalysis.
struct LoudnessReading {
  double integrated_lufs = 0;
  double true_peak_dbtp = 0;
  double loudness_range_lu = 0;
  bool operator==(const LoudnessReading&) const = default;
};

// `audible` is stored beside the two levels, not worked out from them here, so whoever fills the
// reading must keep the three consistent.
struct NoiseReading {
  double floor_dbfs = 0;
  double below_speech_db = 0;
  bool audible = false;
  bool operator==(const NoiseReading&) const = default;
};

// RT60 is the time a sound takes to fall by 60 dB once its source stops, here in seconds.
struct RoomEchoReading {
  double rt60_s = 0;
  uint64_t decays = 0;  // the number of decays measured
  bool audible = false;
  bool operator==(const RoomEchoReading&) const = default;
};

// `flattened` is likewise a stored verdict; changing the spread does not update it.
struct DynamicsReading {
  double syllabic_spread_db = 0;
  bool flattened = false;
  bool operator==(const DynamicsReading&) const = default;
};

// Each reading is optional on its own, so some can be present while others are missing. Nothing in
// the type ties `declined` to empty readings; code that fills it has to see to that.
struct AudioAnalysis {
  // Whole milliseconds: 2.5 s is 2500.
  uint64_t programme_ms = 0;  // the length of what was analysed
  AnalysisBasis basis = AnalysisBasis::Edit;
  std::optional<LoudnessReading> loudness;
  std::optional<DeclineReason> declined;
  std::optional<NoiseReading> noise;
  std::optional<RoomEchoReading> room_echo;
  std::optional<DynamicsReading> dynamics;
  // Compares the doubles exactly, with no tolerance, and a NaN in any reading makes a value
  // unequal even to its own copy.
  bool operator==(const AudioAnalysis&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<LoudnessReading>) {
  // The keys are written out apart from the member names, so renaming a member leaves the JSON
  // unchanged. A new member must be added here as well, or equality would see it while the JSON
  // would not.
  return record<LoudnessReading>("LoudnessReading",
                                 field("integrated_lufs", &LoudnessReading::integrated_lufs),
                                 field("true_peak_dbtp", &LoudnessReading::true_peak_dbtp),
                                 field("loudness_range_lu", &LoudnessReading::loudness_range_lu));
}
template <class = void>
constexpr auto json_record(RecordTag<NoiseReading>) {
  return record<NoiseReading>("NoiseReading", field("floor_dbfs", &NoiseReading::floor_dbfs),
                              field("below_speech_db", &NoiseReading::below_speech_db),
                              field("audible", &NoiseReading::audible));
}
template <class = void>
constexpr auto json_record(RecordTag<RoomEchoReading>) {
  return record<RoomEchoReading>("RoomEchoReading", field("rt60_s", &RoomEchoReading::rt60_s),
                                 field("decays", &RoomEchoReading::decays),
                                 field("audible", &RoomEchoReading::audible));
}
template <class = void>
constexpr auto json_record(RecordTag<DynamicsReading>) {
  return record<DynamicsReading>("DynamicsReading",
                                 field("syllabic_spread_db", &DynamicsReading::syllabic_spread_db),
                                 field("flattened", &DynamicsReading::flattened));
}
template <class = void>
constexpr auto json_record(RecordTag<AudioAnalysis>) {
  // The nested readings and the two enums are written through their own descriptions above.
  return record<AudioAnalysis>(
      "AudioAnalysis", field("programme_ms", &AudioAnalysis::programme_ms),
      field("basis", &AudioAnalysis::basis), field("loudness", &AudioAnalysis::loudness),
      field("declined", &AudioAnalysis::declined), field("noise", &AudioAnalysis::noise),
      field("room_echo", &AudioAnalysis::room_echo), field("dynamics", &AudioAnalysis::dynamics));
}

}  // namespace vc
