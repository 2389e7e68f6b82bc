#include "core/transcribe/model_files.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/base/io_error.h"

namespace vc {
namespace {

constexpr std::array<std::string_view, 3> kModelFileErrorTexts = {
#define VC_MODEL_FILE_ERROR_TEXT(name, code, text) text,
    VC_MODEL_FILE_ERRORS(VC_MODEL_FILE_ERROR_TEXT)
#undef VC_MODEL_FILE_ERROR_TEXT
};

// The system's reason as a user reads it: "Not a directory (os error 20)".
std::string os_reason(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

struct Inspection {
  int error = 0;  // errno of a failed query, 0 when it succeeded
  struct stat info {};
};

// Metadata of the path, following links.
Inspection inspect(const std::filesystem::path& path) {
  Inspection result;
  if (::stat(path.c_str(), &result.info) != 0) result.error = errno;
  return result;
}

ModelFileError inspect_failed(int code) {
  return {ModelFileErrorKind::InspectFailed, os_reason(code)};
}

std::optional<ModelFileError> refuse_nul(const std::filesystem::path& models_dir) {
  auto refusal = nul_byte_refusal("models_dir", models_dir);
  if (!refusal) return std::nullopt;
  return ModelFileError{ModelFileErrorKind::InvalidModelsDir, std::move(*refusal)};
}

std::expected<LocalModelFile, ModelFileError> partial_status(
    const std::filesystem::path& models_dir, ModelId id) {
  const Inspection partial = inspect(partial_file_path(models_dir, id));
  if (partial.error == ENOENT) return LocalModelFile{};
  if (partial.error != 0) return std::unexpected(inspect_failed(partial.error));
  if (!S_ISREG(partial.info.st_mode)) return LocalModelFile{};
  return LocalModelFile{ModelStatus::Partial, static_cast<int64_t>(partial.info.st_size)};
}

}  // namespace

std::string model_file_error_text(const ModelFileError& error) {
  return fmt::format(fmt::runtime(kModelFileErrorTexts[static_cast<size_t>(error.kind)]),
                     error.detail);
}

std::expected<LocalModelFile, ModelFileError> model_file_status(
    const std::filesystem::path& models_dir, ModelId id) {
  if (auto refusal = refuse_nul(models_dir)) return std::unexpected(std::move(*refusal));
  const ModelCatalogueEntry& entry = catalogue_entry(id);
  const Inspection file = inspect(model_file_path(models_dir, id));
  if (!entry.packaged_file.empty()) {
    // The package is installed or it is not; there is nothing partial.
    const bool installed = file.error == 0 && S_ISREG(file.info.st_mode);
    return LocalModelFile{installed ? ModelStatus::Present : ModelStatus::Absent, std::nullopt};
  }
  if (file.error != 0 && file.error != ENOENT) return std::unexpected(inspect_failed(file.error));
  if (file.error == 0 && S_ISREG(file.info.st_mode)) {
    const auto length = static_cast<int64_t>(file.info.st_size);
    if (!entry.size || static_cast<uint64_t>(length) == *entry.size) {
      return LocalModelFile{ModelStatus::Present, std::nullopt};
    }
    return LocalModelFile{ModelStatus::Mismatched, length};
  }
  return partial_status(models_dir, id);
}

std::expected<ModelStatusEntry, ModelFileError> model_local_status(
    std::string_view model_id, const std::filesystem::path& models_dir) {
  const std::optional<ModelId> id = parse_model_id(model_id);
  if (!id) {
    return std::unexpected(
        ModelFileError{ModelFileErrorKind::UnknownModelId, std::string(model_id)});
  }
  auto file = model_file_status(models_dir, *id);
  if (!file) return std::unexpected(std::move(file.error()));
  return ModelStatusEntry{std::string(model_id), file->status, file->bytes};
}

std::expected<std::vector<ModelStatusEntry>, ModelFileError> model_local_statuses(
    std::span<const std::string> model_ids, const std::filesystem::path& models_dir) {
  if (auto refusal = refuse_nul(models_dir)) return std::unexpected(std::move(*refusal));
  std::vector<ModelStatusEntry> statuses;
  statuses.reserve(model_ids.size());
  for (const std::string& model_id : model_ids) {
    auto status = model_local_status(model_id, models_dir);
    if (!status) return std::unexpected(std::move(status.error()));
    statuses.push_back(std::move(*status));
  }
  return statuses;
}

int delete_file_by_unlink(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::expected<PruneResult, ModelFileError> prune_retired_models(
    const std::filesystem::path& models_dir, DeleteFile delete_file) {
  if (auto refusal = refuse_nul(models_dir)) return std::unexpected(std::move(*refusal));
  PruneResult result;
  for (const std::string_view name : kRetiredModelFiles) {
    const std::filesystem::path path = models_dir / name;
    const Inspection file = inspect(path);
    if (file.error != 0 || S_ISDIR(file.info.st_mode)) continue;
    if (const int failure = delete_file(path); failure == 0) {
      result.removed.emplace_back(name);
    } else {
      result.errors.push_back(fmt::format("{}: {}", name, os_reason(failure)));
    }
  }
  return result;
}

}  // namespace vc
