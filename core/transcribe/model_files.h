// The local state of the catalogue's model files, judged by size alone (the
// digest is checked only when downloading), and the pruning of retired files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/transcribe/model_catalogue.h"
#include "core/transcribe/model_status.h"

namespace vc {

// name, wire code, text; {} is the error's detail.
#define VC_MODEL_FILE_ERRORS(X)                                           \
  X(UnknownModelId, InvalidCommand, "unknown transcription model id: {}") \
  X(InspectFailed, Io, "could not inspect models directory: {}")          \
  X(InvalidModelsDir, InvalidCommand, "{}")

enum class ModelFileErrorKind : uint8_t {
#define VC_MODEL_FILE_ERROR_ENUMERATOR(name, code, text) name,
  VC_MODEL_FILE_ERRORS(VC_MODEL_FILE_ERROR_ENUMERATOR)
#undef VC_MODEL_FILE_ERROR_ENUMERATOR
};

struct ModelFileError {
  ModelFileErrorKind kind = ModelFileErrorKind::InspectFailed;
  // The id as sent; the system's reason; the refusal of a path with a NUL byte.
  std::string detail;
  bool operator==(const ModelFileError&) const = default;
};

std::string model_file_error_text(const ModelFileError& error);

// A model's state with the size it carries: the file found for mismatched,
// the ".part" file for partial.
struct LocalModelFile {
  ModelStatus status = ModelStatus::Absent;
  std::optional<int64_t> bytes;
  bool operator==(const LocalModelFile&) const = default;
};

// A models directory that does not exist holds only absent models; a failure
// to inspect other than a missing path is the error.
[[nodiscard]] std::expected<LocalModelFile, ModelFileError> model_file_status(
    const std::filesystem::path& models_dir, ModelId id);

// The state of the model the id text names, the text echoed as sent.
[[nodiscard]] std::expected<ModelStatusEntry, ModelFileError> model_local_status(
    std::string_view model_id, const std::filesystem::path& models_dir);

// One entry per id in order, duplicates repeated; the first failure fails all.
[[nodiscard]] std::expected<std::vector<ModelStatusEntry>, ModelFileError> model_local_statuses(
    std::span<const std::string> model_ids, const std::filesystem::path& models_dir);

struct PruneResult {
  std::vector<std::string> removed;  // file names, in the retired list's order
  std::vector<std::string> errors;   // "<name>: <reason>" per failed deletion
  bool operator==(const PruneResult&) const = default;
};

// Deletes one file: 0, or the errno of the failure. Tests pass one that
// fails, since they run as a user whom no permission stops.
using DeleteFile = int (*)(const std::filesystem::path& path);
int delete_file_by_unlink(const std::filesystem::path& path);

// Deletes the retired files that are regular files; a name that cannot be
// inspected, or is a folder, is skipped. Fails only on a path with a NUL byte.
[[nodiscard]] std::expected<PruneResult, ModelFileError> prune_retired_models(
    const std::filesystem::path& models_dir, DeleteFile delete_file = delete_file_by_unlink);

}  // namespace vc
