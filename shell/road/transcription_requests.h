// The transcription, speaker-identification and model requests, which the
// router answers itself:
//   transcribe     prepare, the recognition without the dispatcher mutex, commit;
//                  cancel_transcription stops it
//   diarizeSource  the "diarize" scan: a newer one, cancelScan or a project
//                  switch cancels it
//   the model operations work on the request's models folder, need no project
//                  and never take the dispatcher mutex
#pragma once

#include <string_view>
#include <vector>

#include "core/ipc/ipc_error.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/commands/command_table.h"
#include "shell/host/app.h"

namespace vc::road {

inline constexpr std::string_view kTranscriptionCancelled = "transcription was cancelled";

ReplyOutcome transcribe_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome diarize_source_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome model_local_status_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome model_local_statuses_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome prune_retired_models_request(IpcRequest& request, const host::AppHandle& app);
// Over https_model_fetch with the registered HttpsClient state, or the
// system's certificates without one.
ReplyOutcome model_download_request(IpcRequest& request, const host::AppHandle& app);

// cancel_transcription {}: raises the running transcription's flag; null.
std::vector<commands::ShellCommand> transcription_commands();

}  // namespace vc::road
