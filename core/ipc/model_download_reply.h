// The body of `modelDownload`, which the shell's router runs on a worker
// thread outside the dispatcher mutex: it checks the request, downloads with
// the fetch and sinks the router gives it, and words the outcome for the wire.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ipc/event.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/transcribe/model_download.h"

namespace vc {

inline constexpr uint32_t kModelDownloadAttempts = 3;

// The telemetry event of a failed download that is worth a report.
struct DownloadFailureReport {
  std::string model_id;
  std::string_view error_kind;  // "checksum_mismatch" or "retries_exhausted"
  std::string detail;
  bool operator==(const DownloadFailureReport&) const = default;
};

// Only checksum mismatches and spent budgets are reported.
std::optional<DownloadFailureReport> download_failure_report(const DownloadError& error);

// The `downloadProgress` event of one progress step.
events::DownloadProgress download_progress_event(ModelId model, const DownloadProgress& progress);

struct ModelDownloadPeers {
  ModelFetch fetch;
  std::function<void(events::DownloadProgress)> emit_progress;
  std::function<void(const DownloadFailureReport&)> report_failure;
};

// An unknown id, an address other than https or a models folder with a NUL
// byte is invalid_command before any request; a failed download is
// download_failed with its text.
[[nodiscard]] std::expected<replies::ModelDownloaded, IpcError> model_download_reply(
    const ops::ModelDownload& request, const ModelDownloadPeers& peers);

}  // namespace vc
