// The speech models the program knows: one table of the catalogue's models,
// their files, sizes and digests, and the languages each recogniser covers.
// The models directory is named by each request; the built-in recogniser's
// files are installed by the system's package instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vc {

enum class ModelRole : uint8_t { Recogniser, LanguageIdentification, SpeakerEmbedding };

// How a recogniser runs: a whisper model loads as a recognition context, any
// other model opens a recognition session.
enum class ModelFamily : uint8_t { Whisper, Session };

// The catalogue's models in index order.
enum class ModelId : uint8_t {
  LargeV3,
  LargeV3Turbo,
  ParakeetTdtV3,
  Canary1bV2,
  CohereTranscribe,
  LidEcapa,
  WespeakerResnet34Lm,
  PocketsphinxEnUs,
};

struct ModelCatalogueEntry {
  ModelId id;
  std::string_view wire_id;
  ModelRole role;
  ModelFamily family;
  std::string_view file_name;  // inside the models directory
  std::optional<uint64_t> size;
  std::optional<std::string_view> sha1;        // 40 lowercase hexadecimal digits
  std::span<const std::string_view> coverage;  // language codes; empty: never checked
  // Set for a model that the system's package installs: the file whose
  // presence makes it present, outside any models directory. Never downloaded.
  std::string_view packaged_file;
};

inline constexpr size_t kModelCount = 8;

// Every model, in index order.
std::span<const ModelCatalogueEntry, kModelCount> model_catalogue();

const ModelCatalogueEntry& catalogue_entry(ModelId id);

// The model whose wire id equals the text byte for byte.
std::optional<ModelId> parse_model_id(std::string_view text);

inline std::string_view model_wire_id(ModelId id) {
  return catalogue_entry(id).wire_id;
}

// The files of earlier models that pruning deletes, in order.
inline constexpr std::array<std::string_view, 2> kRetiredModelFiles = {"pyannote-seg-3.0.gguf",
                                                                       "titanet-large.gguf"};

// The model's file in `models_dir`, or its packaged file.
std::filesystem::path model_file_path(const std::filesystem::path& models_dir, ModelId id);

// Where a download of the model gathers: its file name with ".part" appended.
std::filesystem::path partial_file_path(const std::filesystem::path& models_dir, ModelId id);

// A spoken language that the chosen recogniser does not cover, with the
// catalogue recogniser suggested in its place, if any covers it.
struct LanguageCoverageGap {
  std::string language;  // normalised code
  std::optional<ModelId> suggested_model;
  bool operator==(const LanguageCoverageGap&) const = default;
};

}  // namespace vc
