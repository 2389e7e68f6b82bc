/*
 * Takes a page's call from its argument to the written reply. The command runs on the task pool:
 * ipc keeps the id, run_in_flight turns exceptions into error results, run_ipc_request nudges the
 * playback pump, and route_request picks the path. An operation with a handler in kRoutes sees to
 * its own locking, while one without runs whole under the dispatcher mutex. Handlers find their
 * phase labels in the same table through phases_of, so the name a handler uses must agree with its
 * row. Scans are cancelled before a project switch, and a row's follow-up waits for success.
 */
#include "shell/road/ipc_road.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>

#include "core/ipc/dispatcher.h"
#include "core/ipc/ipc_error.h"
#include "core/playback/pump_worker.h"
#include "shell/app/shared_states.h"
#include "shell/commands/frame_channel.h"
#include "shell/handlers/audio/audio.h"
#include "shell/handlers/export/export.h"
#include "shell/handlers/playback/playback.h"
#include "shell/menu/menu_state.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/observe/inflight.h"
#include "shell/observe/telemetry.h"
#include "shell/road/connected_asset_requests.h"
#include "shell/road/framing_requests.h"
#include "shell/road/marker_requests.h"
#include "shell/road/project_lifecycle.h"
#include "shell/road/routes.h"
#include "shell/road/scan_registry.h"
#include "shell/road/transcription_requests.h"

namespace vc::road {

namespace {

// The argument `request`, decoded; a bytes payload is refused as every
// command's first argument is.
std::expected<std::any, std::string> read_request(const Value& args, std::string_view command,
                                                  std::string_view key) {
  // Checked before decoding, so that a bytes payload gets the refusal naming the command and the
  // key instead of a decoding error.
  if (host::is_bytes_payload(args))
    return std::unexpected(host::bytes_payload_refusal(command, key));
  auto request = decode_ipc_invoke(args);
  if (!request) return std::unexpected(std::move(request.error()));
  return std::any(std::move(*request));
}

// The request's result while it is in flight: an exception leaving the
// road is the storage error, filed as an internal error.
ReplyOutcome run_in_flight(IpcRequest request, const host::AppHandle& app) {
  // The guard lives until this function returns, so the operation counts as in flight on the
  // exception path too. Its id and name are read before the request is moved away.
  const observe::OpGuard op = observe::begin_op(request.id, op_name(request.op));
  try {
    return run_ipc_request(std::move(request), app);
  } catch (const std::exception& error) {
    // The same text goes to the error capture and to the page: an exception saying "disk full"
    // gives "ipc dispatch task failed: disk full" under the code Storage.
    const std::string what = fmt::format("ipc dispatch task failed: {}", error.what());
    observe::capture_internal_error(what);
    return std::unexpected(IpcError{IpcErrorCode::Storage, what});
  }
}

host::InvokeAnswer ipc(const commands::CommandCall& call) {
  IpcRequest request = call.args.get<IpcRequest>(0);
  // Copied before the request is moved, because the reply has to carry the id even when the
  // operation fails.
  const uint64_t id = request.id;
  ReplyOutcome result = run_in_flight(std::move(request), call.app);
  // A failed operation still makes a normal answer at this level: write_ipc_reply puts the error
  // into the reply, as in {"id":3,"status":"err",...}.
  return host::InvokeOutcome(write_ipc_reply(id, std::move(result)));
}

// After a project closed, the menu offers no project's entries.
void disable_project_menu(const host::AppHandle& app) {
  // The handle is captured by value because the task may run on the main thread after this
  // function has returned.
  auto posted = app.run_on_main_thread([app] { menu::set_menu_project_open(app, false); });
  // A failed post is only printed: the project is closed by now, and the result of the close
  // stands.
  if (!posted) {
    fmt::print(stderr, "[shell menu] failed to marshal menu disable onto main thread: {}\n",
               posted.error());
  }
}

}  // namespace

namespace {

// Runs without the dispatcher mutex, so a cancel gets through while another operation holds it.
ReplyOutcome cancel_scan(IpcRequest& request, const host::AppHandle& app) {
  // Reached only through the cancelScan row, so the request holds a CancelScan. Whether a scan was
  // found is ignored: the page gets the same Ack for one that has already ended.
  const auto* cancel = std::get_if<ops::CancelScan>(&request.op);
  (void)cancel_registered_scan(shell::shared_state<shell::ScanRegistry>(app), cancel->scan);
  return replies::Ack{};
}

// Operations that need more than one locked dispatch. An operation missing here is no error;
// route_request runs it under the mutex. A row may also lack a handler and still matter:
// closeProject has its scans cancelled first, goes through the locked dispatch, and then has the
// menu disabled. A handler that builds its phases by name needs its row here, or phases_of throws.
// Designated fields must keep the order of RouteRow's members, and the positional rows,
// closeProject and cancelScan, depend on that order as well.
constexpr RouteRow kRoutes[] = {
    {.op = "transcribe",
     .handle = &transcribe_request,
     .phases = {"transcribe#prepare", "transcribe#commit", std::nullopt, true, true}},
    {.op = "diarizeSource",
     .handle = &diarize_source_request,
     .phases = {"diarizeSource#prepare", "diarizeSource#commit", ScanKind::Diarize, true, true}},
    {.op = "modelLocalStatus", .handle = &model_local_status_request},
    {.op = "modelLocalStatuses", .handle = &model_local_statuses_request},
    {.op = "pruneRetiredModels", .handle = &prune_retired_models_request},
    {.op = "modelDownload", .handle = &model_download_request},
    // The probe's events, without the dispatcher mutex; no project is needed.
    {.op = "probeHwAccel", .handle = &handlers::handle_probe_hw_accel},
    {.op = "newProject",
     .switches_project = true,
     .handle = &new_project_request,
     .phases = {"", "newProject#commit", std::nullopt}},
    // Named in the library first; then as newProject, scans cancelled.
    {.op = "newUntitledProject", .handle = &new_untitled_project_request},
    {.op = "openProject",
     .switches_project = true,
     .handle = &open_project_request,
     .phases = {"", "openProject#commit", std::nullopt}},
    {.op = "saveAs",
     .handle = &save_as_request,
     .phases = {"saveAs#prepare", "saveAs#commit", std::nullopt}},
    {.op = "importMedia",
     .handle = &import_media_request,
     .phases = {"importMedia#prepare", "importMedia#commit", std::nullopt, true}},
    {.op = "importConnectedAsset",
     .handle = &import_connected_asset_request,
     .phases = {"importConnectedAsset#prepare", "importConnectedAsset#commit", std::nullopt, true}},
    {.op = "relinkConnectedAsset",
     .handle = &relink_connected_asset_request,
     .phases = {"relinkConnectedAsset#prepare", "relinkConnectedAsset#commit", std::nullopt, true}},
    {.op = "duplicateProject",
     .handle = &duplicate_project_request,
     .phases = {"duplicateProject#prepare", "duplicateProject#commit", std::nullopt}},
    // The audio starts and the frame renders between the handlers' own locked steps.
    {.op = "play", .handle = &handlers::handle_play},
    {.op = "seek", .handle = &handlers::handle_seek},
    {"closeProject", true, nullptr, &disable_project_menu},
    {"cancelScan", false, &cancel_scan},
    // The audio requests that read media (shell/handlers/audio).
    {.op = "analyzeAudio",
     .handle = &handlers::handle_analyze_audio,
     .phases = {"analyzeAudio#prepare", "analyzeAudio#commit", ScanKind::Analysis, true}},
    {.op = "auditionAudio",
     .handle = &handlers::handle_audition_audio,
     .phases = {"auditionAudio#prepare", "auditionAudio#commit", ScanKind::Audition}},
    // A window read takes neither the scan nor the read turn.
    {.op = "getWaveformPeaks",
     .handle = &handlers::handle_get_waveform_peaks,
     .phases = {"getWaveformPeaks#prepare", "", ScanKind::Waveform, true}},
    {.op = "detectReactions",
     .handle = &handlers::handle_detect_reactions,
     .phases = {"detectReactions#prepare", "", ScanKind::Reactions, true}},
    {.op = "measureLoudness",
     .handle = &handlers::handle_measure_loudness,
     .phases = {"measureLoudness#prepare", "", std::nullopt, true}},
    {.op = "getAudioStreams",
     .handle = &handlers::handle_get_audio_streams,
     .phases = {"getAudioStreams#prepare", "", std::nullopt}},
    {.op = "getAuditionClip",
     .handle = &handlers::handle_get_audition_clip,
     .phases = {"getAuditionClip#prepare", "", std::nullopt}},
    {.op = "getAudioStreamPeaks",
     .handle = &handlers::handle_get_audio_stream_peaks,
     .phases = {"getAudioStreamPeaks#prepare", "", std::nullopt}},
    {.op = "setVoiceTrack",
     .handle = &handlers::handle_set_voice_track,
     .phases = {"setVoiceTrack#prepare", "setVoiceTrack#commit", std::nullopt}},
    {.op = "suggestVoiceTrack",
     .handle = &handlers::handle_suggest_voice_track,
     .phases = {"suggestVoiceTrack#prepare", "", std::nullopt}},
    {.op = "importMarkers",
     .handle = &import_markers_request,
     .phases = {"importMarkers#prepare", "importMarkers#commit", std::nullopt}},
    {.op = "importEmbeddedMarkers",
     .handle = &import_embedded_markers_request,
     .phases = {"importEmbeddedMarkers#prepare", "importEmbeddedMarkers#commit", std::nullopt}},
    {.op = "getEmbeddedMarkerCount",
     .handle = &get_embedded_marker_count_request,
     .phases = {"getEmbeddedMarkerCount#prepare", "", std::nullopt}},
    {.op = "checkDisclosure",
     .handle = &check_disclosure_request,
     .phases = {"checkDisclosure#prepare", "", std::nullopt}},
    {.op = "detectFacesAtTime",
     .handle = &detect_faces_at_time_request,
     .phases = {"detectFacesAtTime#prepare", "", std::nullopt}},
    {.op = "suggestFramePosition",
     .handle = &suggest_frame_position_request,
     .phases = {"suggestFramePosition#prepare", "", std::nullopt}},
    {.op = "analyzeClipZoom",
     .handle = &analyze_clip_zoom_request,
     .phases = {"analyzeClipZoom#prepare", "", std::nullopt}},
    // Exports: only the prepare step holds the mutex; none is cancellable.
    {.op = "exportAudio",
     .handle = &handlers::handle_export_audio,
     .phases = {"exportAudio#prepare", "", std::nullopt, true, true}},
    {.op = "exportVideo",
     .handle = &handlers::handle_export_video,
     .phases = {"exportVideo#prepare", "", std::nullopt, true, true}},
    {.op = "exportCaptions",
     .handle = &handlers::handle_export_captions,
     .phases = {"exportCaptions#prepare", "", std::nullopt}},
    {.op = "exportChapters",
     .handle = &handlers::handle_export_chapters,
     .phases = {"exportChapters#prepare", "", std::nullopt}},
    {.op = "exportTimeline",
     .handle = &handlers::handle_export_timeline,
     .phases = {"exportTimeline#prepare", "", std::nullopt}},
    {.op = "exportDescription",
     .handle = &handlers::handle_export_description,
     .phases = {"exportDescription#prepare", "", std::nullopt}},
};

// The path for operations without a handler: the mutex is held for the whole operation, so slow
// work here would keep every other locked step waiting.
ReplyOutcome dispatch_locked(IpcRequest request, const host::AppHandle& app) {
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  // Taken while the request is still intact; the lock is labelled with it and with the operation's
  // name.
  const uint64_t id = request.id;
  auto held =
      observe::lock_dispatcher_for_op(shell::dispatcher_mutex(app), op_name(request.op), id);
  // `held` is released only when the function returns, after the dispatch has finished and its
  // outcome has been taken out.
  return dispatch(*held, std::move(request), sink).outcome;
}

}  // namespace

// A plain search by exact name in which the first match wins. The pointer refers to the static
// table and stays valid for the life of the program; nullptr is an ordinary answer, not a failure.
const RouteRow* route_of(std::string_view op) {
  for (const RouteRow& row : kRoutes) {
    if (row.op == op) return &row;
  }
  return nullptr;
}

const PhaseRow& phases_of(std::string_view op) {
  const RouteRow* row = route_of(op);
  // Unlike route_request, a caller here already has a handler, so a missing row means that the
  // handler's name and the table disagree.
  if (row == nullptr) throw InternalError("no route row for a handled operation");
  return row->phases;
}

// The order is fixed: cancel the scans, run the operation, then run the follow-up.
ReplyOutcome route_request(IpcRequest request, const host::AppHandle& app) {
  const RouteRow* row = route_of(op_name(request.op));
  if (row == nullptr) return dispatch_locked(std::move(request), app);
  // This happens before the outcome is known, so an openProject that then fails has still
  // cancelled the running scans.
  if (row->switches_project) cancel_all_scans(shell::shared_state<shell::ScanRegistry>(app));
  // A handler borrows the request, which stays alive in this function; the locked dispatch takes
  // it over.
  ReplyOutcome result =
      row->handle ? row->handle(request, app) : dispatch_locked(std::move(request), app);
  // A refused closeProject skips this, so the menu keeps the entries of the project that is still
  // open.
  if (result && row->after) row->after(app);
  return result;
}

ReplyOutcome run_ipc_request(IpcRequest request, const host::AppHandle& app) {
  // Read before the request is moved into route_request, as the nudge needs the name afterwards.
  const std::string_view name = op_name(request.op);
  ReplyOutcome result = route_request(std::move(request), app);
  // Follows a failed result as well as a good one; only an exception skips it.
  nudge_pump_after(name, app);
  return result;
}

void nudge_pump_after(std::string_view op_name, const host::AppHandle& app) {
  if (op_name == kPlaybackClockOp) return;
  // An app that holds no PumpWorkerState has no pump to wake, and the call then does nothing.
  if (auto pump = app.state<PumpWorkerState>()) nudge_pump(*pump);
}

std::vector<commands::ShellCommand> ipc_commands() {
  // The task pool lets a request wait for the mutex or read files without blocking the thread that
  // delivered the call. It is also why menu changes have to be posted to the main thread.
  std::vector<commands::ShellCommand> rows{
      {"ipc", {{"request", &read_request}}, commands::RunMode::TaskPool, &ipc}};
  for (commands::ShellCommand& row : transcription_commands()) rows.push_back(std::move(row));
  for (commands::ShellCommand& row : lifecycle_commands()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace vc::road
