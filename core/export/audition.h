// The A/B audition of an audio treatment: the excerpt windows, and the pair of
// untreated and treated excerpts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/export/loudness_normalization.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

// Source time in microseconds.
struct AuditionWindow {
  int64_t source_start_micros = 0;
  int64_t duration_micros = 0;
  bool operator==(const AuditionWindow&) const = default;
};

struct AuditionPair {
  uint64_t start_ms = 0;  // the excerpt
  uint64_t end_ms = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::string a_wav_base64;  // untreated, a WAV file in standard base64
  std::string b_wav_base64;  // treated
  bool level_matched = false;
  std::optional<LoudnessNormalization> loudness;
  bool operator==(const AuditionPair&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<AuditionWindow>) {
  return record<AuditionWindow>("AuditionWindow",
                                field("source_start_micros", &AuditionWindow::source_start_micros),
                                field("duration_micros", &AuditionWindow::duration_micros));
}

template <class = void>
constexpr auto json_record(RecordTag<AuditionPair>) {
  return record<AuditionPair>("AuditionPair", field("start_ms", &AuditionPair::start_ms),
                              field("end_ms", &AuditionPair::end_ms),
                              field("sample_rate", &AuditionPair::sample_rate),
                              field("channels", &AuditionPair::channels),
                              field("a_wav_base64", &AuditionPair::a_wav_base64),
                              field("b_wav_base64", &AuditionPair::b_wav_base64),
                              field("level_matched", &AuditionPair::level_matched),
                              field("loudness", &AuditionPair::loudness));
}

}  // namespace vc
