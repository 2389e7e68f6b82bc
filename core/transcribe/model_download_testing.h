// For tests: a catalogue row for a 3,000-byte model with a known SHA-1, so a
// download can run end to end in a few milliseconds.
#pragma once

#include <string>
#include <string_view>

#include "core/transcribe/model_catalogue.h"

namespace vc {

inline constexpr std::string_view kTinyModelSha1 = "4548b5a6a23babdbbd8e2e54bc99aff19ae3bf34";

// Byte i is (7 i) mod 251.
inline std::string tiny_model_bytes() {
  std::string bytes(3000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) % 251);
  return bytes;
}

// The language-identification model's row with the tiny file in its place.
inline ModelCatalogueEntry tiny_model_entry() {
  ModelCatalogueEntry entry = catalogue_entry(ModelId::LidEcapa);
  entry.file_name = "tiny.bin";
  entry.size = 3000;
  entry.sha1 = kTinyModelSha1;
  return entry;
}

}  // namespace vc
