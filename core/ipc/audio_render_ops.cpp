/*
 * Collects from the open session what an audio render needs and returns it by value, so that the
 * job after it can work without the dispatcher. The plan comes first, because the chapter marks
 * are made against its output duration; the media path, the probed channel count, rate and
 * bitrate, and last the speech spans follow. The first step that fails ends the preparation with
 * its own error. cleanup_speech_spans also serves callers that bring their own range and stage
 * flags in place of the project's settings.
 */
#include "core/ipc/audio_render_ops.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/project/meta.h"
#include "core/project/sources.h"

namespace vc {

namespace {

// How the refusal names the stages that need the transcript.
struct CleanupWords {
  // Carries its own verb, "need" for two stages and "needs" for one, so the sentence built around
  // it stays grammatical.
  std::string_view subject;
  std::string_view object;
};

CleanupWords cleanup_words(bool room_echo, bool cleanup) {
  // The pair must be tested before the single flags, or two stages would be reported as one. The
  // last return assumes cleanup is on: cleanup_speech_spans has already left when both flags are
  // false.
  if (room_echo && cleanup) return {"room-echo reduction and audio cleanup need", "them"};
  if (room_echo) return {"room-echo reduction needs", "room-echo reduction"};
  return {"audio cleanup needs", "cleanup"};
}

IpcError no_transcript_for_cleanup(bool room_echo, bool cleanup) {
  const CleanupWords words = cleanup_words(room_echo, cleanup);
  return invalid_command(
      fmt::format("{} a transcript: it uses the transcribed words to decide which parts of the "
                  "timeline are speech. Transcribe this source first, or export without {}.",
                  words.subject, words.object));
}

}  // namespace

std::expected<RenderPlan, IpcError> edit_render_plan(const EditModel& model) {
  // Borrowed from the model, which has to outlive the call below; null when the edit state holds
  // no timeline.
  const Timeline* timeline =
      model.edit_state.timeline ? &model.edit_state.timeline->timeline : nullptr;
  return map_error(build_render_plan(model.transcript.duration, timeline));
}

std::expected<bool, IpcError> room_echo_enabled(Dispatcher& dispatcher) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  auto setting = map_error(get_room_echo_setting((*session)->project));
  if (!setting) return std::unexpected(std::move(setting.error()));
  return *setting == RoomEchoSetting::On;
}

std::expected<std::optional<CleanupSpans>, IpcError> cleanup_speech_spans(Dispatcher& dispatcher,
                                                                          bool room_echo,
                                                                          bool cleanup,
                                                                          const CaptionRange& span,
                                                                          bool punctuation_cues) {
  // Leaves before the edit model is asked for, so a render with both stages off cannot fail here
  // for want of a transcript.
  if (!room_echo && !cleanup) return std::nullopt;
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  auto spans = map_error(
      caption_cue_spans((*model)->transcript, (*model)->edit_state, span, punctuation_cues));
  if (!spans) return std::unexpected(std::move(spans.error()));
  // Two layers are opened in turn: an error means the spans could not be worked out, while an
  // empty optional means there are no words to go by, and just that case becomes the refusal.
  if (!*spans) return std::unexpected(no_transcript_for_cleanup(room_echo, cleanup));
  return CleanupSpans{std::move(**spans), room_echo, cleanup};
}

std::expected<RenderPlan, IpcError> plan_audio_render(Dispatcher& dispatcher) {
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  auto plan = edit_render_plan(**model);
  if (!plan) return plan;
  // A fraction is zero exactly when its numerator is, so the denominator needs no look.
  if (plan->output_duration.num == 0) {
    return std::unexpected(IpcError{IpcErrorCode::ExportFailed,
                                    "nothing to export: the edit cuts the entire timeline"});
  }
  return plan;
}

// The plan's duration is not checked again here: a caller that brings its own plan must have
// refused an empty one, as plan_audio_render does.
std::expected<PreparedAudioRender, IpcError> prepare_audio_render(
    Dispatcher& dispatcher, RenderPlan plan, const AudioRenderRequest& request) {
  auto media = find_source_media(dispatcher, request.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  // Filled by position: after the media path come the empty chapter marks, cleanup spans, rate and
  // bitrate, then 2 channels. A field added to or moved in the struct has to be matched here.
  PreparedAudioRender prepared{
      request.audio_track,      std::move(plan), std::move(*media), {}, {}, {}, {}, 2,
      request.audio_conformance};
  if (request.embed_chapters) {
    auto model = edit_model_of_session(dispatcher);
    if (!model) return std::unexpected(std::move(model.error()));
    // Reads the duration from prepared.plan, since the plan parameter has been moved from.
    auto marks = map_error(export_chapter_marks(**model, prepared.plan.output_duration));
    if (!marks) return std::unexpected(std::move(marks.error()));
    prepared.chapter_marks = std::move(*marks);
  }
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  auto channels = map_error(probe_audio_channels(project, request.source_id));
  if (!channels) return std::unexpected(std::move(channels.error()));
  // A probed 1 stays 1; no count at all becomes 2. Rate and bitrate get no such default and stay
  // empty when unknown.
  prepared.audio_channels = channels->value_or(2);
  auto rate = map_error(probe_audio_rate(project, request.source_id));
  if (!rate) return std::unexpected(std::move(rate.error()));
  prepared.audio_rate = *rate;
  auto bitrate = map_error(probe_audio_bitrate(project, request.source_id));
  if (!bitrate) return std::unexpected(std::move(bitrate.error()));
  prepared.audio_bitrate = *bitrate;

  auto cleanup = map_error(get_cleanup_setting(project));
  if (!cleanup) return std::unexpected(std::move(cleanup.error()));
  auto room_echo = room_echo_enabled(dispatcher);
  if (!room_echo) return std::unexpected(std::move(room_echo.error()));
  // The default range covers the whole programme, so the spans' seconds count from the programme's
  // start.
  auto spans = cleanup_speech_spans(dispatcher, *room_echo, *cleanup == CleanupSetting::On,
                                    CaptionRange{}, false);
  if (!spans) return std::unexpected(std::move(spans.error()));
  prepared.cleanup = std::move(*spans);
  return prepared;
}

std::expected<PreparedAudioRender, IpcError> prepare_audio_render(
    Dispatcher& dispatcher, const AudioRenderRequest& request) {
  // Planning first means that an edit which keeps nothing is refused before the source's file is
  // looked up.
  auto plan = plan_audio_render(dispatcher);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return prepare_audio_render(dispatcher, std::move(*plan), request);
}

}  // namespace vc
