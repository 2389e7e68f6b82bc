// The face-based framing requests on the shell's road: each a "#prepare" step
// under the dispatcher mutex that turns the request's times into source sample
// times, then the detection without the mutex. Nothing is stored: the answers
// are advice the page applies through ordinary edits.
//
//   detectFacesAtTime     the faces of the one frame shown at a time
//   suggestFramePosition  the crop position that keeps the speaker in frame
//   analyzeClipZoom       whether, and how far, a clip zooms on its speaker
#pragma once

#include <functional>

#include "core/analysis/face_framing.h"
#include "core/ipc/framing_ops.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/host/app.h"

namespace vc::road {

ReplyOutcome detect_faces_at_time_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome suggest_frame_position_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome analyze_clip_zoom_request(IpcRequest& request, const host::AppHandle& app);

// The points where tests step in; empty in the program.
struct FramingSeams {
  // Stands for the detector over the prepared times.
  std::function<FaceScan(const PreparedFaceJob&)> scan;
};
FramingSeams& framing_seams();

}  // namespace vc::road
