// Marker imports and the disclosure check on the shell's road:
//
//   importMarkers           "#prepare" the plan | read and place the file's
//                           markers (no lock) | "#commit" the labels, one step
//   importEmbeddedMarkers   "#prepare" the plan | read and place the source's
//                           chapters (no lock) | "#commit" as importMarkers
//   getEmbeddedMarkerCount  "#prepare" the source's file | count its chapters
//   checkDisclosure         "#prepare" copies of the phrases, words and edit |
//                           the phrase search (no lock)
//
// Nothing is applied before a commit, so a file that fails to read or parse
// leaves the project as it was; the commit's edit announces stateChanged
// through the request's sink.
#pragma once

#include <functional>

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/host/app.h"

namespace vc::road {

ReplyOutcome import_markers_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome import_embedded_markers_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome get_embedded_marker_count_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome check_disclosure_request(IpcRequest& request, const host::AppHandle& app);

// The points where tests step in; empty in the program.
struct MarkerSeams {
  // Between an import's job and its commit, with the mutex released.
  std::function<void()> before_commit;
};
MarkerSeams& marker_seams();

}  // namespace vc::road
