/*
 * Splits each marker or disclosure request into a locked prepare step and work that runs on the
 * prepared value with the dispatcher mutex free. The imports then pass their result to
 * commit_placed_markers for a second locked step. An error from one step returns at once as the
 * reply, so the later steps do not run.
 */
#include "shell/road/marker_requests.h"

#include <utility>
#include <variant>

#include "core/ipc/dispatcher.h"
#include "core/ipc/marker_ops.h"
#include "core/ipc/op_context.h"
#include "core/ipc/query_ops.h"
#include "core/transcribe/disclosure.h"
#include "shell/app/shared_states.h"
#include "shell/commands/frame_channel.h"
#include "shell/road/phases.h"

namespace vc::road {

namespace {

// An import's commit: the placed markers become labels under "<op>#commit".
ReplyOutcome commit_placed_markers(OpPhases& phases, const PlacedMarkers& placed,
                                   EditOrigin origin) {
  // Runs before commit takes the mutex, so a hook may itself route a request that needs the
  // dispatcher. Inside the commit step the same hook would wait on a mutex its own thread holds.
  if (marker_seams().before_commit) marker_seams().before_commit();
  commands::ShellEventSink sink(phases.app(),
                                shell::shared_state<shell::FrameChannelState>(phases.app()));
  return reply_outcome(phases.commit([&](Dispatcher& dispatcher) {
    return commit_marker_import(dispatcher, placed, origin, sink);
  }));
}

}  // namespace

ReplyOutcome import_markers_request(IpcRequest& request, const host::AppHandle& app) {
  // The arguments and the path are checked before any phase starts, so a refused request never
  // waits for the dispatcher.
  if (auto refused = check_op_arguments(request.op)) return std::unexpected(std::move(*refused));
  // A reference into the request, which must stay unmoved until the commit has read the origin.
  const auto& op = std::get<ops::ImportMarkers>(request.op);
  auto path = op.path.checked("path");
  if (!path) return std::unexpected(invalid_command(std::move(path.error())));
  // admit is not called in this handler, so no scan is registered and the phases have nothing to
  // undo on an early return.
  OpPhases phases(request.id, "importMarkers", app, phases_of("importMarkers"));
  auto plan = phases.prepare([&](Dispatcher& dispatcher) {
    return prepare_marker_import(dispatcher, *path, op.offset_num, op.offset_den);
  });
  if (!plan) return std::unexpected(std::move(plan.error()));
  // From here to the commit other requests may edit or close the project. The commit therefore
  // works on the dispatcher as it is then, not as the plan saw it.
  auto placed = import_markers_job(*plan);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return commit_placed_markers(phases, *placed, op.origin);
}

ReplyOutcome import_embedded_markers_request(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::ImportEmbeddedMarkers>(request.op);
  OpPhases phases(request.id, "importEmbeddedMarkers", app, phases_of("importEmbeddedMarkers"));
  auto plan = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_embedded_marker_import(dispatcher); });
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto placed = import_embedded_markers_job(*plan);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return commit_placed_markers(phases, *placed, op.origin);
}

ReplyOutcome get_embedded_marker_count_request(IpcRequest& request, const host::AppHandle& app) {
  OpPhases phases(request.id, "getEmbeddedMarkerCount", app, phases_of("getEmbeddedMarkerCount"));
  auto media = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_embedded_marker_count(dispatcher); });
  if (!media) return std::unexpected(std::move(media.error()));
  return reply_outcome(get_embedded_marker_count_job(*media));
}

ReplyOutcome check_disclosure_request(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::CheckDisclosure>(request.op);
  OpPhases phases(request.id, "checkDisclosure", app, phases_of("checkDisclosure"));
  auto check =
      phases.prepare([&](Dispatcher& dispatcher) { return prepare_disclosure_check(dispatcher); });
  if (!check) return std::unexpected(std::move(check.error()));
  // Only a missing window takes the default; a zero that was sent is kept.
  return disclosure_report_reply(*check, op.within_secs.value_or(kDefaultDisclosureWithinSecs));
}

MarkerSeams& marker_seams() {
  // One instance serves the whole process, so a hook stays in force for later imports until it is
  // cleared.
  static MarkerSeams seams;
  return seams;
}

}  // namespace vc::road
