/*
 * Answers three face-based requests through one template, framing_request, which prepares under
 * the dispatcher and then builds the reply with the mutex released. Each handler supplies its
 * operation type, its prepare function and a lambda that scans the prepared times and shapes the
 * answer. The scan goes through scan_faces, where a test can replace the detector.
 */
#include "shell/road/framing_requests.h"

#include <utility>
#include <variant>

#include "core/ipc/dispatcher.h"
#include "shell/road/phases.h"

namespace vc::road {

namespace {

// The detector over the prepared times, or the tests' stand-in.
FaceScan scan_faces(const PreparedFaceJob& job) {
  if (framing_seams().scan) return framing_seams().scan(job);
  return detect_faces_over_range(job.plan, job.media_path, job.times);
}

// The op's prepare step under its label, then `answer` over the scan with the
// mutex released. Only the prepare step fails.
template <class Op, class Prepare, class Answer>
ReplyOutcome framing_request(IpcRequest& request, const host::AppHandle& app, std::string_view name,
                             Prepare prepare, Answer answer) {
  const auto& op = std::get<Op>(request.op);
  OpPhases phases(request.id, name, app, phases_of(name));
  auto prepared = phases.prepare([&](Dispatcher& dispatcher) { return prepare(dispatcher, op); });
  // A time with denominator 0, for example, is refused in the prepare step, so the handler leaves
  // here and no frame is scanned.
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return answer(*prepared);
}

}  // namespace

ReplyOutcome detect_faces_at_time_request(IpcRequest& request, const host::AppHandle& app) {
  return framing_request<ops::DetectFacesAtTime>(
      request, app, "detectFacesAtTime", &prepare_faces_at_time,
      [](const PreparedFaceJob& prepared) { return faces_detected_reply(scan_faces(prepared)); });
}

ReplyOutcome suggest_frame_position_request(IpcRequest& request, const host::AppHandle& app) {
  return framing_request<ops::SuggestFramePosition>(
      request, app, "suggestFramePosition", &prepare_frame_position_suggestion,
      [](const PreparedFramePosition& prepared) {
        // The scan needs only the face job inside `prepared`; the reply needs the rest of it too.
        return frame_position_reply(prepared, scan_faces(prepared.faces));
      });
}

ReplyOutcome analyze_clip_zoom_request(IpcRequest& request, const host::AppHandle& app) {
  return framing_request<ops::AnalyzeClipZoom>(
      request, app, "analyzeClipZoom", &prepare_clip_zoom_analysis,
      [](const PreparedClipZoom& prepared) {
        return clip_zoom_reply(prepared, scan_faces(prepared.faces));
      });
}

// One object for the whole process, built at first use. No lock guards it, so set a seam before
// starting a request that may call it, and clear it after the test.
FramingSeams& framing_seams() {
  static FramingSeams seams;
  return seams;
}

}  // namespace vc::road
