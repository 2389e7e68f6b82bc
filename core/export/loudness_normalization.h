// The outcome of measuring or normalising a programme's loudness.
#pragma once

#include <cstdint>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

// Linear also covers a buffer left unchanged, which is reported with a gain of 0.
enum class NormalizationType : uint8_t { Linear, Dynamic };

constexpr auto json_choice(ChoiceTag<NormalizationType>) {
  // The names stand in the order of the enumerators, so a new one must take the same place in both
  // lists.
  return choice<NormalizationType>("linear", "dynamic");
}

// Levels that are not finite are written null.
struct LoudnessNormalization {
  double measured_input_lufs = 0;
  double output_lufs = 0;
  // After a dynamic pass this is the gain aimed at, so input plus gain need not equal the output.
  double gain_db = 0;
  NormalizationType normalization_type = NormalizationType::Linear;
  bool operator==(const LoudnessNormalization&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<LoudnessNormalization>) {
  // The order of the fields is the order of the keys in the JSON text, which a test compares
  // literally.
  return record<LoudnessNormalization>(
      "LoudnessNormalization",
      field("measured_input_lufs", &LoudnessNormalization::measured_input_lufs),
      field("output_lufs", &LoudnessNormalization::output_lufs),
      field("gain_db", &LoudnessNormalization::gain_db),
      field("normalization_type", &LoudnessNormalization::normalization_type));
}

}  // namespace vc
