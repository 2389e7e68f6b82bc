// The query operations: the front-end's views of the open project. Each is its
// row's accessor, one view of the edit or the store, and its reply; none of
// them writes the project (a view may make the session's model on first use).
//
//   getChapters ... getTelemetry      the model's views (a time error: arithmetic)
//   getTransitions, getTimeline,      the loaded model's timeline
//   getConnectedClips
//   getSourceFrameRate,               the store's facts about the primary source
//   getPrimarySourcePath, getPrimarySource
//   getSilences, detectTakes          the non-speech regions, the retakes
//   getSafeAreas                      constants, no project needed
//   checkDisclosure                   a prepare step under the lock, then a scan
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/project/sources.h"

namespace vc {

class Dispatcher;

ReplyOutcome get_chapters_op(OpContext& context, ops::GetChapters& op);
// The first export range's view, or null: an edit holds at most one.
ReplyOutcome get_clip_op(OpContext& context, ops::GetExportRange& op);
ReplyOutcome get_labels_op(OpContext& context, ops::GetLabels& op);
ReplyOutcome get_timeline_kept_op(OpContext& context, ops::GetTimelineKept& op);
ReplyOutcome get_transcript_kept_op(OpContext& context, ops::GetTranscriptKept& op);
// The project's vocabulary is read before the model is looked at, so a corrupt
// stored language is answered before no_transcript.
ReplyOutcome get_word_views_op(OpContext& context, ops::GetWordViews& op);
ReplyOutcome get_transcript_markers_op(OpContext& context, ops::GetTranscriptMarkers& op);
ReplyOutcome get_word_timeline_op(OpContext& context, ops::GetWordTimeline& op);
ReplyOutcome search_transcript_op(OpContext& context, ops::SearchTranscript& op);
ReplyOutcome get_telemetry_op(OpContext& context, ops::GetTelemetry& op);
ReplyOutcome get_transitions_op(OpContext& context, ops::GetTransitions& op);
ReplyOutcome get_timeline_op(OpContext& context, ops::GetTimeline& op);
ReplyOutcome get_connected_clips_op(OpContext& context, ops::GetConnectedClips& op);

// Both parts null when no rate is stored.
ReplyOutcome get_source_frame_rate_op(OpContext& context, ops::GetSourceFrameRate& op);
// Not checked on disk; ill-formed UTF-8 as U+FFFD.
ReplyOutcome get_primary_source_path_op(OpContext& context, ops::GetPrimarySourcePath& op);
ReplyOutcome get_primary_source_op(OpContext& context, ops::GetPrimarySource& op);
// The reply for the primary source (none: every field null). Each field comes
// from its own key of the probe record, null when that key is missing, of the
// wrong type or out of range; a record that is not JSON has no keys. Without
// a boolean key, has_audio is true on the audio track, and has_video is whether
// the track is the video track.
replies::PrimarySource primary_source_reply(const std::optional<PrimarySource>& source);

// The minimum duration is checked after the model was found.
ReplyOutcome get_silences_op(OpContext& context, ops::GetSilences& op);
ReplyOutcome detect_takes_op(OpContext& context, ops::DetectTakes& op);
ReplyOutcome get_safe_areas_op(OpContext& context, ops::GetSafeAreas& op);

// What the disclosure scan reads, copied out of the session so that the scan
// runs without the dispatcher's lock.
struct DisclosureCheck {
  std::vector<std::string> phrases;  // the project's, as stored; the built-in ones are added later
  SourceTranscript transcript;
  EditState edit_state;
};

// Under the lock: an open project, its stored phrases, then the model.
[[nodiscard]] std::expected<DisclosureCheck, IpcError> prepare_disclosure_check(
    Dispatcher& dispatcher);
// Without the lock: the scan and its disclosure reply.
ReplyOutcome disclosure_report_reply(const DisclosureCheck& check, uint32_t within_secs);
// Both steps in one call; within_secs is 60 when absent.
ReplyOutcome check_disclosure_op(OpContext& context, ops::CheckDisclosure& op);

}  // namespace vc
