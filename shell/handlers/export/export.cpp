/*
 * Carries out the export requests and the hardware probe. Audio and video go through
 * render_export, which runs a prepare step over the dispatcher, takes the source's read turn and
 * calls the job between two progress events. Text exports build their whole text in prepare_text
 * and pass the result, value or error, to write_text, which works after the prepare step has
 * ended. A step that fails ends the request with its own error, and the steps after it do not run.
 * The lambdas borrow the op from the request by reference, which holds because they are called
 * before the handler returns.
 */
#include "shell/handlers/export/export.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/ipc/analysis_ops.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event.h"
#include "core/ipc/export_ops.h"
#include "core/ipc/op.h"
#include "core/ipc/session.h"
#include "core/ipc/video_export_ops.h"
#include "core/time/tick_grid.h"
#include "shell/app/shared_states.h"
#include "shell/commands/frame_channel.h"
#include "shell/road/phases.h"

namespace vc::handlers {

namespace {

using ExportProgressFn = std::function<void(float, std::optional<ExportStage>)>;

// The seam is tested before the call because calling an empty std::function throws
// std::bad_function_call.
void before_job(uint64_t id) {
  if (export_seams().before_job) export_seams().before_job(id);
}

// An audio or video export after its checks: the prepare step, the op's hang
// threshold from the programme's length, the source's read turn, then the
// job between exportProgress 0 and, on success, 1. The turn is given back
// after the job, whatever it answered.
template <class Prepare, class Job>
ReplyOutcome render_export(uint64_t id, std::string_view name, const host::AppHandle& app,
                           Prepare prepare, Job job) {
  // Lives to the end of the function: the threshold, the read turn and the event context all come
  // from this one object.
  road::OpPhases phases(id, name, app, road::phases_of(name));
  // A refused prepare returns before the first progress event, so the listener hears nothing of an
  // export that never began.
  auto prepared = phases.prepare(prepare);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The programme's length is known only from the plan, so the threshold can be raised no earlier
  // than this; it must be in place before the long job starts. By the tests, a programme of 7200 s
  // gets a threshold of 7200 s, while one of 10 s has 180 s.
  phases.raise_hang_threshold(rational_to_micros(prepared->plan.output_duration));
  // The path is read here while prepared is still whole; the job call below moves it away.
  if (auto admitted = phases.admit(prepared->media_path); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  // Held in an optional so that the turn can be given back at a chosen point, before the function
  // ends. If the job throws, the optional's destructor ends the ticket as well.
  std::optional<ReadTicket> ticket = phases.take_ticket();
  const ExportProgressFn progress = road::emit_export_progress(phases.event_context());
  progress(0.0f, std::nullopt);
  before_job(id);
  // prepared is moved into the job, so nothing below may read it.
  ReplyOutcome exported = job(std::move(*prepared), progress);
  // Comes before the last progress event: whoever hears 1 finds this export's read turn already
  // given back.
  ticket.reset();
  if (exported) progress(1.0f, std::nullopt);
  return exported;
}

// A text export's prepare step over the session's edit model, under the
// op's label; the text is built there, whole.
template <class Prepare>
std::expected<PreparedTextExport, IpcError> prepare_text(uint64_t id, std::string_view name,
                                                         const host::AppHandle& app,
                                                         Prepare prepare) {
  // Ends with this function, so the write that follows in write_text is no longer part of these
  // phases.
  road::OpPhases phases(id, name, app, road::phases_of(name));
  return phases.prepare(
      [&](Dispatcher& dispatcher) -> std::expected<PreparedTextExport, IpcError> {
        // The model is asked for first and its error returned, so the session is dereferenced only
        // after that succeeded. Both are used inside the lambda, while the dispatcher is held.
        auto model = edit_model_of_session(dispatcher);
        if (!model) return std::unexpected(std::move(model.error()));
        return prepare(*dispatcher.session, **model);
      });
}

// The prepared text written without the mutex: the path written, or none when
// there was nothing to write.
std::expected<std::optional<std::string>, IpcError> write_text(
    uint64_t id, std::expected<PreparedTextExport, IpcError> prepared) {
  // Taking the expected itself lets callers nest prepare_text in the call. A prepare error passes
  // through unchanged, and neither the seam nor the job runs.
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  before_job(id);
  if (auto written = export_text_job(*prepared); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // The job has run by now even for an export without text; the missing text is turned into a
  // missing path here.
  if (!prepared->text) return std::nullopt;
  return std::move(prepared->output_path);
}

void emit(const host::AppHandle& app, EngineEvent event) {
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  sink.emit(event);
}

}  // namespace

ReplyOutcome handle_export_audio(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  // std::get throws std::bad_variant_access for another op, so the router must send nothing but an
  // ExportAudio here.
  const auto& op = std::get<ops::ExportAudio>(request.op);
  if (op.loudness) {
    // Checked before the prepare step, so a bad target is refused without waiting for the mutex.
    if (auto refused = check_loudness_target(*op.loudness)) {
      return std::unexpected(std::move(*refused));
    }
  }
  return render_export(
      request.id, "exportAudio", app,
      [&](Dispatcher& dispatcher) -> std::expected<PreparedAudioRender, IpcError> {
        // Plan and preparation run in one prepare step, so both see the same state of the project.
        auto plan = plan_audio_render(dispatcher);
        if (!plan) return std::unexpected(std::move(plan.error()));
        return prepare_audio_export(dispatcher, std::move(*plan), op);
      },
      [&](PreparedAudioRender prepared, const ExportProgressFn&) -> ReplyOutcome {
        // The progress callback is left unnamed and unused, so an audio export sends just the 0
        // and 1 of render_export.
        auto exported = export_audio_job(prepared, op.format, op.loudness, op.output_path.text);
        if (!exported) return std::unexpected(std::move(exported.error()));
        return std::move(*exported);
      });
}

ReplyOutcome handle_export_video(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::ExportVideo>(request.op);
  return render_export(
      request.id, "exportVideo", app,
      [&](Dispatcher& dispatcher) { return prepare_video_export(dispatcher, op); },
      [&](PreparedVideoExport prepared, const ExportProgressFn& progress) -> ReplyOutcome {
        // The job reports (stage, fraction) and the progress function takes (fraction, stage), so
        // the lambda swaps them. These events carry a stage; the 0 and 1 around them pass none.
        auto exported =
            export_video_job(std::move(prepared), op.output_path.text,
                             [&](ExportStage stage, float fraction) { progress(fraction, stage); });
        if (!exported) return std::unexpected(std::move(exported.error()));
        return std::move(*exported);
      });
}

ReplyOutcome handle_export_captions(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::ExportCaptions>(request.op);
  // prepare_text is evaluated as an argument, so it has finished and let go of the dispatcher
  // before write_text begins.
  auto written = write_text(
      request.id, prepare_text(request.id, "exportCaptions", app,
                               [&](ProjectSession&, const EditModel& model) {
                                 return prepare_caption_export(model, op);
                               }));
  if (!written) return std::unexpected(std::move(written.error()));
  return replies::ExportedCaptions{std::move(**written)};
}

ReplyOutcome handle_export_chapters(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::ExportChapters>(request.op);
  auto written = write_text(
      request.id, prepare_text(request.id, "exportChapters", app,
                               [&](ProjectSession&, const EditModel& model) {
                                 return prepare_chapter_export(model, op.output_path);
                               }));
  if (!written) return std::unexpected(std::move(written.error()));
  return replies::ExportedChapters{std::move(**written)};
}

ReplyOutcome handle_export_timeline(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::ExportTimeline>(request.op);
  // Prepared apart from the write so that progress 0 can go out between them. A failed prepare
  // sends no event; a failed write leaves the 0 without a 1.
  auto prepared = prepare_text(request.id, "exportTimeline", app,
                               [&](ProjectSession& session, const EditModel& model) {
                                 return export_timeline(session, model, op);
                               });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  emit(app, events::ExportTimelineProgress{0.0f});
  auto written = write_text(request.id, std::move(prepared));
  if (!written) return std::unexpected(std::move(written.error()));
  emit(app, events::ExportTimelineProgress{1.0f});
  return replies::ExportedTimeline{std::move(**written)};
}

ReplyOutcome handle_export_description(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  const auto& op = std::get<ops::ExportDescription>(request.op);
  auto written = write_text(
      request.id, prepare_text(request.id, "exportDescription", app,
                               [&](ProjectSession& session, const EditModel& model) {
                                 return prepare_description_export(session, model,
                                                                   op.output_path);
                               }));
  if (!written) return std::unexpected(std::move(written.error()));
  // One dereference, not two: the optional path itself goes into the reply, so a description with
  // nothing to write is still answered as a success.
  return replies::ExportedDescription{std::move(*written)};
}

ReplyOutcome handle_probe_hw_accel(IpcRequest&, const host::AppHandle& app) {
  // The sink is built from the app's shared frame channel state and not from the dispatcher, which
  // is why the probe can answer while another request holds the mutex.
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  run_hw_accel_probe(sink);
  return replies::Ack{};
}

ExportSeams& export_seams() {
  // One instance for the process, made at the first call. Assigning its members is not
  // synchronised, so a test sets them before it starts its requests.
  static ExportSeams seams;
  return seams;
}

}  // namespace vc::handlers
