/*
 * Checks a model download request, runs the download and turns its outcome into a reply or an
 * IpcError. The model id, the address and the folder are tested in that order before the fetch is
 * handed on. During the download, progress steps become events; a failure may also become a
 * report, sent before the error is returned.
 */
#include "core/ipc/model_download_reply.h"

#include <fmt/format.h>

#include "core/base/overloaded.h"
#include "core/ipc/error_mapping.h"
#include "core/transcribe/model_fetch.h"
#include "core/transcribe/model_files.h"

namespace vc {

std::optional<DownloadFailureReport> download_failure_report(const DownloadError& error) {
  // The two exact overloads win over the generic one, which takes the remaining causes. A cause
  // added later would compile and go unreported until it gets its own overload.
  return std::visit(
      Overloaded{
          [](const DownloadError::ChecksumMismatch& cause) -> std::optional<DownloadFailureReport> {
            return DownloadFailureReport{
                std::string(model_wire_id(cause.model)), "checksum_mismatch",
                fmt::format("expected {}, got {}", cause.expected, cause.computed)};
          },
          [](const DownloadError::AttemptsExhausted& cause)
              -> std::optional<DownloadFailureReport> {
            return DownloadFailureReport{
                std::string(model_wire_id(cause.model)), "retries_exhausted",
                fmt::format("{} attempts, last error: {}", cause.attempts, cause.last_failure)};
          },
          [](const auto&) -> std::optional<DownloadFailureReport> { return std::nullopt; },
      },
      error.cause);
}

events::DownloadProgress download_progress_event(ModelId model, const DownloadProgress& progress) {
  events::DownloadProgress event{std::string(model_wire_id(model)), 0.0f, !progress.total};
  if (progress.total) {
    // Converted before dividing, since whole numbers would give 0 until the end. The result is not
    // capped: 5000 of 4000 bytes gives 1.25.
    event.fraction = static_cast<float>(static_cast<double>(progress.done) /
                                        static_cast<double>(*progress.total));
  }
  return event;
}

std::expected<replies::ModelDownloaded, IpcError> model_download_reply(
    const ops::ModelDownload& request, const ModelDownloadPeers& peers) {
  const std::optional<ModelId> model = parse_model_id(request.model_id);
  if (!model) {
    return std::unexpected(
        to_ipc_error(ModelFileError{ModelFileErrorKind::UnknownModelId, request.model_id}));
  }
  if (auto refusal = download_url_refusal(request.url)) {
    return std::unexpected(IpcError{IpcErrorCode::InvalidCommand, std::move(*refusal)});
  }
  auto models_dir = request.models_dir.checked("models_dir");
  if (!models_dir) {
    return std::unexpected(IpcError{IpcErrorCode::InvalidCommand, std::move(models_dir.error())});
  }
  // Captures by reference, which holds because the sink is used during the call below. An empty
  // callback is skipped, as calling an empty std::function throws.
  const DownloadSink sink = [&](const DownloadProgress& progress) {
    if (peers.emit_progress) peers.emit_progress(download_progress_event(*model, progress));
  };
  auto downloaded =
      download_model(peers.fetch, *models_dir, *model, request.url, kModelDownloadAttempts, sink);
  if (!downloaded) {
    if (auto report = download_failure_report(downloaded.error()); report && peers.report_failure) {
      peers.report_failure(*report);
    }
    // The caller gets the error whether or not a report was made.
    return std::unexpected(to_ipc_error(downloaded.error()));
  }
  return replies::ModelDownloaded{std::string(model_wire_id(*model))};
}

}  // namespace vc
