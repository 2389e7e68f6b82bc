/*
 * Runs the model file operations and packs their results into reply records. Each of the three
 * calls goes through map_error first, so a failure leaves as an IpcError and a success is moved
 * into its reply. A language coverage gap is converted directly and has no error path.
 */
#include "core/ipc/model_replies.h"

#include "core/ipc/error_mapping.h"
#include "core/transcribe/model_files.h"

namespace vc {

std::expected<replies::ModelStatus, IpcError> model_status_reply(
    std::string_view model_id, const std::filesystem::path& models_dir) {
  auto entry = map_error(model_local_status(model_id, models_dir));
  if (!entry) return std::unexpected(std::move(entry.error()));
  return replies::ModelStatus{std::move(entry->model_id), entry->status, entry->bytes_downloaded};
}

std::expected<replies::ModelStatuses, IpcError> model_statuses_reply(
    std::span<const std::string> model_ids, const std::filesystem::path& models_dir) {
  auto statuses = map_error(model_local_statuses(model_ids, models_dir));
  if (!statuses) return std::unexpected(std::move(statuses.error()));
  return replies::ModelStatuses{std::move(*statuses)};
}

std::expected<replies::RetiredModelsPruned, IpcError> prune_retired_models_reply(
    const std::filesystem::path& models_dir) {
  auto pruned = map_error(prune_retired_models(models_dir));
  if (!pruned) return std::unexpected(std::move(pruned.error()));
  return replies::RetiredModelsPruned{std::move(pruned->removed), std::move(pruned->errors)};
}

replies::LanguageNotCovered language_not_covered_reply(ModelId asked,
                                                       const LanguageCoverageGap& gap) {
  std::optional<std::string> suggested;
  // model_wire_id is called only when a model is suggested; otherwise suggested stays empty and
  // the reply's suggested_model_id is written as null.
  if (gap.suggested_model) suggested = std::string(model_wire_id(*gap.suggested_model));
  return {gap.language, std::string(model_wire_id(asked)), std::move(suggested)};
}

}  // namespace vc
