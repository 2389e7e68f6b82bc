/*
 * Picks the language handed to recognition and tells whether a recogniser has it. A named language
 * passes straight through; otherwise the identification model runs over the samples, and a failure
 * on that path ends in an empty choice, not an error. The coverage check normalises the detected
 * code, looks it up in the model's catalogue entry and, if it is absent, searches the other
 * recognisers for a suggestion. No state is kept between calls.
 */
#include "core/transcribe/language_choice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "core/base/utf8.h"
#include "core/edit/text_keys.h"
#include "core/transcribe/speech_library.h"

namespace vc {
namespace {

// The order decides the suggestion: of several models that cover a language, the first one here is
// named.
constexpr std::array kSuggestionOrder = {ModelId::LargeV3, ModelId::LargeV3Turbo,
                                         ModelId::CohereTranscribe, ModelId::Canary1bV2,
                                         ModelId::ParakeetTdtV3};

bool asks_for_detection(const std::optional<std::string>& requested) {
  if (!requested || requested->empty()) return true;
  // Blanks are not trimmed, so " auto" with its five characters counts as a language name.
  if (requested->size() != 4) return false;
  std::string lower = *requested;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "auto";
}

bool covers(ModelId model, std::string_view code) {
  const std::span<const std::string_view> list = catalogue_entry(model).coverage;
  return std::find(list.begin(), list.end(), code) != list.end();
}

// The identification's code, or none for any failure.
std::optional<std::string> identify_language(std::span<const float> samples,
                                             const std::filesystem::path& model_path) {
  const std::expected<const SpeechLibrary*, TranscribeError> library = external_speech_library();
  if (!library) return std::nullopt;
  const std::string& path = model_path.native();
  // c_str below would end at an embedded NUL and name a different file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  char code[16] = {};
  // Starts below the floor, so a value the library leaves unset reads as unsure.
  float confidence = -1.0f;
  const int32_t rc = (*library)->crispasr_detect_language_pcm(
      samples.empty() ? nullptr : samples.data(), static_cast<uint32_t>(samples.size()), 3,
      path.c_str(), 0, 1, 0, 0, code, sizeof code, &confidence);
  if (rc != 0) return std::nullopt;
  // strnlen stops at 16 if the buffer comes back without a terminator.
  const std::string text(code, strnlen(code, sizeof code));
  // The negated >= also rejects NaN, which a plain < would let through.
  if (!is_valid_utf8(text) || text.empty() || !(confidence >= kLanguageConfidenceFloor)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

ChosenLanguage resolve_transcription_language(const std::optional<std::string>& requested,
                                              std::span<const float> samples,
                                              const std::filesystem::path& models_dir) {
  if (!asks_for_detection(requested)) return {requested, std::nullopt};
  const std::filesystem::path model_path =
      models_dir / catalogue_entry(ModelId::LidEcapa).file_name;
  std::error_code error;
  // This form of exists does not throw; a file that cannot be examined counts as absent.
  if (!is_valid_utf8(model_path.native()) || !std::filesystem::exists(model_path, error)) {
    return {};
  }
  std::optional<std::string> code = identify_language(samples, model_path);
  if (!code) return {};
  return {code, code};
}

std::string normalize_language_code(std::string_view code) {
  std::string normalized(trim_white_space(code));
  for (char& c : normalized) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (normalized == "iw") return "he";
  return normalized;
}

std::optional<LanguageCoverageGap> check_language_coverage(
    ModelId model, const std::optional<std::string>& detected) {
  if (!detected) return std::nullopt;
  const std::string code = normalize_language_code(*detected);
  // A model that is not a recogniser, or a code that is blank once trimmed, gives no gap.
  if (catalogue_entry(model).role != ModelRole::Recogniser || code.empty()) return std::nullopt;
  if (covers(model, code)) return std::nullopt;
  for (const ModelId candidate : kSuggestionOrder) {
    if (candidate != model && covers(candidate, code)) return LanguageCoverageGap{code, candidate};
  }
  return LanguageCoverageGap{code, std::nullopt};
}

}  // namespace vc
