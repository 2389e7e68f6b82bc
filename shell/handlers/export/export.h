// The six export requests, each holding the dispatcher mutex only while it
// reads the open project, and the hardware probe, which needs no project:
//
//   exportAudio        loudness checked | "exportAudio#prepare" | threshold, read turn |
//                      exportProgress 0, render and encode, exportProgress 1
//   exportVideo        "exportVideo#prepare" | threshold, read turn |
//                      exportProgress 0, the render's stages, exportProgress 1
//   exportCaptions     "exportCaptions#prepare" (the text) | the file written
//   exportChapters     "exportChapters#prepare" (the text) | the file written
//   exportTimeline     "exportTimeline#prepare" (the document) | exportTimelineProgress 0,
//                      the file written, exportTimelineProgress 1
//   exportDescription  "exportDescription#prepare" (the text, or none) | the file written
//   probeHwAccel       the probe's events, without the mutex
//
// Exports change nothing in the project and are not cancellable: no scan is
// registered. Each file is written beside its target and renamed over it when
// whole, so a failure keeps an earlier file; a failed audio or video export
// has sent exportProgress 0 and sends no 1.
#pragma once

#include <functional>

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/host/app.h"

namespace vc::handlers {

ReplyOutcome handle_export_audio(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_export_video(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_export_captions(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_export_chapters(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_export_timeline(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_export_description(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_probe_hw_accel(IpcRequest& request, const host::AppHandle& app);

// The points where tests step in; empty in the program.
struct ExportSeams {
  // With the request's id, after the prepare step and before the job, with
  // the mutex released.
  std::function<void(uint64_t)> before_job;
};
ExportSeams& export_seams();

}  // namespace vc::handlers
