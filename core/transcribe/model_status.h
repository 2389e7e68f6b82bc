// What is on disk of a speech-recognition model, alone and per catalogue entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

enum class ModelStatus : uint8_t { Present, Mismatched, Partial, Absent };

constexpr auto json_choice(ChoiceTag<ModelStatus>) {
  return choice<ModelStatus>("present", "mismatched", "partial", "absent");
}

struct ModelStatusEntry {
  std::string model_id;
  ModelStatus status = ModelStatus::Absent;
  std::optional<int64_t> bytes_downloaded;
  bool operator==(const ModelStatusEntry&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<ModelStatusEntry>) {
  return record<ModelStatusEntry>("ModelStatusEntry",
                                  field("model_id", &ModelStatusEntry::model_id),
                                  field("status", &ModelStatusEntry::status),
                                  field("bytes_downloaded", &ModelStatusEntry::bytes_downloaded));
}

}  // namespace vc
