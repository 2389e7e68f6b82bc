// The replies of the model file operations (modelLocalStatus,
// modelLocalStatuses, pruneRetiredModels) and of a transcription whose model
// does not cover the spoken language. None needs an open project.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/ipc/ipc_error.h"
#include "core/ipc/reply.h"
#include "core/transcribe/model_catalogue.h"

namespace vc {

[[nodiscard]] std::expected<replies::ModelStatus, IpcError> model_status_reply(
    std::string_view model_id, const std::filesystem::path& models_dir);

[[nodiscard]] std::expected<replies::ModelStatuses, IpcError> model_statuses_reply(
    std::span<const std::string> model_ids, const std::filesystem::path& models_dir);

// Deletion failures are listed in the reply; only a refused path fails.
[[nodiscard]] std::expected<replies::RetiredModelsPruned, IpcError> prune_retired_models_reply(
    const std::filesystem::path& models_dir);

replies::LanguageNotCovered language_not_covered_reply(ModelId asked,
                                                       const LanguageCoverageGap& gap);

}  // namespace vc
