/*
 * Answers the transcription, speaker and model requests. The two recognition requests read what
 * they need from the project in a prepare phase, wait for their turn at the media file, run the
 * job and hand its result to a commit phase. An error or a cancel returns before the commit, so no
 * result is stored. The transcription's cancel flag sits in the shared scan registry, where the
 * cancel_transcription command finds it. The model requests use no phases and answer from the
 * request and the disk or the network.
 */
#include "shell/road/transcription_requests.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "core/ipc/error_mapping.h"
#include "core/ipc/model_download_reply.h"
#include "core/ipc/model_replies.h"
#include "core/ipc/scan_kinds.h"
#include "core/ipc/transcription_ops.h"
#include "core/transcribe/model_fetch.h"
#include "shell/app/shared_states.h"
#include "shell/commands/frame_channel.h"
#include "shell/observe/inflight.h"
#include "shell/observe/telemetry.h"
#include "shell/road/phases.h"
#include "shell/road/scan_registry.h"

namespace vc::road {

namespace {

IpcError transcription_cancelled() {
  return IpcError{IpcErrorCode::Cancelled, std::string(kTranscriptionCancelled)};
}

// The road's one transcription flag, from registration to the end of the job.
class TranscriptionFlag {
 public:
  explicit TranscriptionFlag(const host::AppHandle& app)
      : registry_(shell::shared_state<shell::ScanRegistry>(app)),
        flag_(register_transcription(registry_)) {}
  // Not copyable: the end of a copy would unregister the flag while the job still runs, and a
  // cancel would then find nothing.
  TranscriptionFlag(const TranscriptionFlag&) = delete;
  TranscriptionFlag& operator=(const TranscriptionFlag&) = delete;
  // Drops the entry on every way out of the request. A poisoned registry throws here, and an
  // exception leaving a destructor would end the process, so it is swallowed.
  ~TranscriptionFlag() {
    try {
      unregister_transcription(registry_, flag_);
    } catch (const InternalError&) {
    }
  }
  const CancelFlag& flag() const { return flag_; }
  bool raised() const { return flag_->load(); }

 private:
  // Declared before flag_, because members are initialised in this order and the flag is obtained
  // from the registry.
  shell::ScanRegistry& registry_;
  CancelFlag flag_;
};

}  // namespace

ReplyOutcome transcribe_request(IpcRequest& request, const host::AppHandle& app) {
  auto& op = std::get<ops::Transcribe>(request.op);
  // Checked before the phases begin, so a refused folder costs no turn at the dispatcher.
  if (auto refused = check_models_dir(op)) return std::unexpected(std::move(*refused));
  OpPhases phases(request.id, "transcribe", app, phases_of("transcribe"));
  auto prepared = phases.prepare([&](Dispatcher& dispatcher) {
    return prepare_transcription(dispatcher, op.source_id, op.model_id,
                                 std::filesystem::path(op.models_dir.text));
  });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  phases.raise_hang_threshold(prepared->duration_micros);
  const ProgressFn progress = emit_transcription_progress(phases.event_context());
  // Sent before the wait for the media file, so the page sees the operation start even while it
  // queues.
  progress(0.0f);
  // Raised while the read gate queues, it acts once the turn comes.
  const TranscriptionFlag cancel(app);
  TranscriptionPlan plan = transcription_plan(std::move(*prepared), op);
  if (auto admitted = phases.admit(plan.media_path); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  // The ticket moves into the plan, so the turn at the file belongs to the run and not to this
  // function.
  plan.read_ticket = phases.take_ticket();
  plan.cancel = cancel.flag();
  // The id is captured by value, so the callback does not depend on the request object.
  plan.heartbeat = [id = request.id] { observe::note_op_progress(id); };
  // Copied now because the plan is moved away on the next line and the language reply still needs
  // the model.
  const ModelId model = plan.model;
  auto outcome = run_transcription_app_events(std::move(plan), progress);
  if (!outcome) return std::unexpected(to_ipc_error(outcome.error()));
  // An uncovered language is a successful reply of its own kind, not an error. It returns ahead of
  // the cancel check, so a cancel raised meanwhile does not replace it.
  if (const auto* gap = std::get_if<LanguageCoverageGap>(&*outcome)) {
    return language_not_covered_reply(model, *gap);
  }
  // The flag is read once more because a cancel can arrive just as the recogniser finishes with
  // words in hand; those are then dropped. The commit below does not look at the flag again.
  if (std::holds_alternative<TranscriptionCancelled>(*outcome) || cancel.raised()) {
    return std::unexpected(transcription_cancelled());
  }
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  return phases.commit([&](Dispatcher& dispatcher) {
    return commit_transcribed(dispatcher, op, std::get<TranscribedWords>(*outcome), sink);
  });
}

ReplyOutcome diarize_source_request(IpcRequest& request, const host::AppHandle& app) {
  auto& op = std::get<ops::DiarizeSource>(request.op);
  if (auto refused = check_models_dir(op)) return std::unexpected(std::move(*refused));
  OpPhases phases(request.id, "diarizeSource", app, phases_of("diarizeSource"));
  auto plan = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_diarization(dispatcher, op.source_id); });
  if (!plan) return std::unexpected(std::move(plan.error()));
  phases.raise_hang_threshold(plan->duration_micros);
  // The turn at the file comes before the opening progress here, the reverse of
  // transcribe_request: a queued diarization reports nothing yet.
  if (auto admitted = phases.admit(plan->media_path); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  const ProgressFn progress =
      emit_fraction_progress(FractionProgress::DiarizeScan, phases.event_context());
  progress(0.0f);
  // An unknown duration is passed on as 0.
  ScanSink sink = phases.scan_sink(plan->duration_micros.value_or(0), progress);
  auto speakers = run_diarization_job(*plan, op, sink);
  // Called before the result is looked at, so that a failed or cancelled job ends its work too.
  phases.end_work(std::move(sink));
  if (!speakers) return std::unexpected(to_ipc_error(speakers.error()));
  if (std::holds_alternative<DiarizationCancelled>(*speakers)) {
    return std::unexpected(scan_cancelled_error(ScanKind::Diarize));
  }
  return phases.commit([&](Dispatcher& dispatcher) {
    return commit_diarization(dispatcher, op.source_id,
                              std::get<std::vector<std::optional<uint32_t>>>(*speakers),
                              op.speaker_count);
  });
}

namespace {

// A model operation over the request's folder, a NUL byte in it refused.
template <class O, class Answer>
ReplyOutcome models_folder_request(IpcRequest& request, Answer answer) {
  // O must be the operation the request holds, or std::get throws. The handlers below share the
  // folder check and differ in the answer they pass, which receives the operation and the folder
  // as a path.
  auto& op = std::get<O>(request.op);
  if (auto refused = check_models_dir(op)) return std::unexpected(std::move(*refused));
  return answer(op, std::filesystem::path(op.models_dir.text));
}

}  // namespace

ReplyOutcome model_local_status_request(IpcRequest& request, const host::AppHandle&) {
  return models_folder_request<ops::ModelLocalStatus>(
      request, [](const auto& op, const auto& dir) -> ReplyOutcome {
        return model_status_reply(op.model_id, dir);
      });
}

ReplyOutcome model_local_statuses_request(IpcRequest& request, const host::AppHandle&) {
  return models_folder_request<ops::ModelLocalStatuses>(
      request, [](const auto& op, const auto& dir) -> ReplyOutcome {
        return model_statuses_reply(op.model_ids, dir);
      });
}

ReplyOutcome prune_retired_models_request(IpcRequest& request, const host::AppHandle&) {
  return models_folder_request<ops::PruneRetiredModels>(
      request,
      [](const auto&, const auto& dir) -> ReplyOutcome { return prune_retired_models_reply(dir); });
}

ReplyOutcome model_download_request(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::ModelDownload>(request.op);
  const std::shared_ptr<HttpsClient> client = app.state<HttpsClient>();
  // The fetch is given its own client, copied from the registered one or made with defaults when
  // none is registered.
  const ModelDownloadPeers peers{
      https_model_fetch(client ? *client : HttpsClient{}),
      emit_download_progress({app, request.id}),
      &observe::report_model_download_failure,
  };
  return model_download_reply(op, peers);
}

// The result of the cancel is dropped, so the page gets null whether or not a transcription was
// running.
std::vector<commands::ShellCommand> transcription_commands() {
  return {
      {"cancel_transcription", {}, commands::RunMode::Task, [](const commands::CommandCall& call) {
         (void)cancel_transcription(shell::shared_state<shell::ScanRegistry>(call.app));
         return commands::null_answer();
       }}};
}

}  // namespace vc::road
