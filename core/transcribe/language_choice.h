// Which language recognition is asked for: the one the request names, or
// the one the language-identification model hears when it is at least half
// sure; and whether the chosen recogniser covers a detected language.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/transcribe/model_catalogue.h"

namespace vc {

struct ChosenLanguage {
  std::optional<std::string> language;  // passed to the recogniser
  std::optional<std::string> detected;  // set only when identification ran and was accepted
  bool operator==(const ChosenLanguage&) const = default;
};

inline constexpr float kLanguageConfidenceFloor = 0.5f;

// A requested language that is neither empty nor "auto" in any letter case
// is used unchanged; otherwise lid-ecapa's file in the models directory, when
// there, listens to all the samples. Never fails.
ChosenLanguage resolve_transcription_language(const std::optional<std::string>& requested,
                                              std::span<const float> samples,
                                              const std::filesystem::path& models_dir);

// Unicode white space trimmed, ASCII lower-cased, the legacy "iw" read as "he".
std::string normalize_language_code(std::string_view code);

// Nothing when the model covers the detected language or the check does not
// apply; else the gap with the first catalogue recogniser, in suggestion
// order, that covers it.
std::optional<LanguageCoverageGap> check_language_coverage(
    ModelId model, const std::optional<std::string>& detected);

}  // namespace vc
