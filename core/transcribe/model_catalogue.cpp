/*
 * Holds the constant table of speech models and answers lookups on it. The language arrays stand
 * before the table because its rows keep spans into them. A ModelId is used directly as the row
 * index, and a compile-time check ties the row order to the enum. Text ids are found by a scan,
 * and the path functions build file locations from the row that catalogue_entry returns.
 */
#include "core/transcribe/model_catalogue.h"

#include <cassert>

namespace vc {
namespace {

// The length is written out, so one code too many fails to compile, but one too few would leave an
// empty string at the end. Change the number together with the list.
constexpr std::array<std::string_view, 100> kWhisperLanguages = {
    "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

constexpr std::array<std::string_view, 25> kEuropeanLanguages = {
    "bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu", "it",
    "lv", "lt", "mt", "pl", "pt", "ro", "sk", "sl", "es", "sv", "ru", "uk"};

constexpr std::array<std::string_view, 14> kCohereLanguages = {
    "en", "fr", "de", "it", "es", "pt", "el", "nl", "pl", "zh", "ja", "ko", "vi", "ar"};

// An array even for one code, because a row's coverage is a span and needs storage that outlives
// it.
constexpr std::array<std::string_view, 1> kEnglish = {"en"};

// A new model needs an enumerator, a row at the same position and a larger kModelCount. A row
// whose digest is nullopt is refused by the downloader, and the two rows that are not recognisers
// have empty coverage.
constexpr std::array<ModelCatalogueEntry, kModelCount> kCatalogue = {{
    {ModelId::LargeV3, "large-v3", ModelRole::Recogniser, ModelFamily::Whisper,
     "ggml-large-v3-q5_0.bin", 1'081'140'203, "e6e2ed78495d403bef4b7cff42ef4aaadcfea8de",
     kWhisperLanguages, ""},
    {ModelId::LargeV3Turbo, "large-v3-turbo", ModelRole::Recogniser, ModelFamily::Whisper,
     "ggml-large-v3-turbo-q5_0.bin", 574'041'195, "e050f7970618a659205450ad97eb95a18d69c9ee",
     kWhisperLanguages, ""},
    {ModelId::ParakeetTdtV3, "parakeet-tdt-v3", ModelRole::Recogniser, ModelFamily::Session,
     "parakeet-tdt-0.6b-v3-q4_k.gguf", 417'894'912, "8c0719da7b75c083e66b787e9b7b53674e61cc8a",
     kEuropeanLanguages, ""},
    {ModelId::Canary1bV2, "canary-1b-v2", ModelRole::Recogniser, ModelFamily::Session,
     "canary-1b-v2-q4_k.gguf", 610'746'016, "f5e5aac5adbfb9479726b814051ab08296f67d79",
     kEuropeanLanguages, ""},
    {ModelId::CohereTranscribe, "cohere-transcribe", ModelRole::Recogniser, ModelFamily::Session,
     "cohere-transcribe-q4_k.gguf", 1'510'362'752, "1bf03ea59ff432c0087607bb38ac87131fb4d252",
     kCohereLanguages, ""},
    {ModelId::LidEcapa,
     "lid-ecapa",
     ModelRole::LanguageIdentification,
     ModelFamily::Session,
     "ecapa-lid-107-f16.gguf",
     42'838'944,
     "da483edd91d240c9e40bbdaaa413db2a5c82f902",
     {},
     ""},
    {ModelId::WespeakerResnet34Lm,
     "wespeaker-resnet34-lm",
     ModelRole::SpeakerEmbedding,
     ModelFamily::Session,
     "wespeaker-resnet34-lm.gguf",
     23'904'352,
     "01aa961ac8e42148f6092a07e04405e5f46d9aec",
     {},
     ""},
    // The built-in recogniser: Debian's pocketsphinx-en-us, whose language
    // model stands for the whole set of files.
    {ModelId::PocketsphinxEnUs, "pocketsphinx-en-us", ModelRole::Recogniser, ModelFamily::Session,
     "en-us.lm.bin", std::nullopt, std::nullopt, kEnglish,
     "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"},
}};

// Swapped rows fail this check, and so does a forgotten last row: the array would fill it with id
// 0, which does not match index 7.
consteval bool rows_in_index_order() {
  for (size_t i = 0; i < kCatalogue.size(); ++i) {
    if (static_cast<size_t>(kCatalogue[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_index_order());

}  // namespace

std::span<const ModelCatalogueEntry, kModelCount> model_catalogue() {
  return kCatalogue;
}

// The id must be one of the enumerators; Canary1bV2, for example, has the value 3 and reads row 3.
// The reference points into constant data and stays valid while the program runs.
const ModelCatalogueEntry& catalogue_entry(ModelId id) {
  const auto index = static_cast<size_t>(id);
  // Stops a number cast to ModelId from indexing past the table, in builds where assert is active.
  assert(index < kCatalogue.size());
  return kCatalogue[index];
}

std::optional<ModelId> parse_model_id(std::string_view text) {
  for (const ModelCatalogueEntry& entry : kCatalogue) {
    if (entry.wire_id == text) return entry.id;
  }
  return std::nullopt;
}

std::filesystem::path model_file_path(const std::filesystem::path& models_dir, ModelId id) {
  const ModelCatalogueEntry& entry = catalogue_entry(id);
  // For a packaged model `models_dir` has no effect on the result.
  if (!entry.packaged_file.empty()) return entry.packaged_file;
  return models_dir / entry.file_name;
}

std::filesystem::path partial_file_path(const std::filesystem::path& models_dir, ModelId id) {
  // Starts from the row's file name, not from model_file_path, so the result lies in `models_dir`
  // whatever the model.
  std::filesystem::path partial = models_dir / catalogue_entry(id).file_name;
  // `+=` extends the last path component, where `/=` would add a new one. The downloader builds
  // this name itself, so the suffix must change in both places.
  partial += ".part";
  return partial;
}

}  // namespace vc
