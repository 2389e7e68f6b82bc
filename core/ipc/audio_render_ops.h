// What every render of the programme's audio gathers under the dispatcher
// lock before its job runs without it: the render plan, the source's media
// file and probed audio facts, the chapter marks to embed and the speech
// spans that audio cleanup and room-echo reduction need. The audio export,
// the loudness measurement and the audition prepare through here.
//
//   plan_audio_render      the plan; an edit that cuts everything is refused
//   prepare_audio_render   the rest, over that plan
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/analysis/silences.h"
#include "core/captions/caption_cues.h"
#include "core/edit/edit_model.h"
#include "core/edit/ids.h"
#include "core/edit/render_plan.h"
#include "core/export/chapters.h"
#include "core/ipc/ipc_error.h"

namespace vc {

class Dispatcher;

// The plan of the model's edit; a time error is arithmetic.
[[nodiscard]] std::expected<RenderPlan, IpcError> edit_render_plan(const EditModel& model);

// Whether the project's room-echo reduction is on; no_project_open without one.
[[nodiscard]] std::expected<bool, IpcError> room_echo_enabled(Dispatcher& dispatcher);

// The speech the cleanup stages keep dry, with the stages asked for.
struct CleanupSpans {
  std::vector<SpeechInterval> speech_spans;  // seconds from the span's start
  bool room_echo = false;
  bool cleanup = false;
  bool operator==(const CleanupSpans&) const = default;
};

// None when neither stage is on. Otherwise the caption cue spans of the span
// (programme time); none there is invalid_command "audio cleanup needs a
// transcript: …", naming the stages that are on.
[[nodiscard]] std::expected<std::optional<CleanupSpans>, IpcError> cleanup_speech_spans(
    Dispatcher& dispatcher, bool room_echo, bool cleanup, const CaptionRange& span,
    bool punctuation_cues);

struct AudioRenderRequest {
  SourceId source_id = 0;
  bool embed_chapters = false;  // already false for a format that cannot carry them
  bool audio_conformance = false;
  std::optional<uint32_t> audio_track;
};

struct PreparedAudioRender {
  std::optional<uint32_t> audio_track;
  RenderPlan plan;  // its output duration is never 0
  std::filesystem::path media_path;
  std::vector<ChapterMark> chapter_marks;  // empty unless chapters are embedded
  std::optional<CleanupSpans> cleanup;
  std::optional<uint32_t> audio_rate;
  std::optional<uint32_t> audio_bitrate;
  uint16_t audio_channels = 2;  // 2 when the probe has none
  bool audio_conformance = false;
  bool operator==(const PreparedAudioRender&) const = default;
};

// The session's edit as a plan; export_failed "nothing to export: the edit
// cuts the entire timeline" when it keeps nothing.
[[nodiscard]] std::expected<RenderPlan, IpcError> plan_audio_render(Dispatcher& dispatcher);

// The source's media file (missing: io "source media file is missing
// (relink required): …"), the chapter marks when asked, the probed audio
// facts and the cleanup check over the whole programme.
[[nodiscard]] std::expected<PreparedAudioRender, IpcError> prepare_audio_render(
    Dispatcher& dispatcher, RenderPlan plan, const AudioRenderRequest& request);

// Both steps.
[[nodiscard]] std::expected<PreparedAudioRender, IpcError> prepare_audio_render(
    Dispatcher& dispatcher, const AudioRenderRequest& request);

}  // namespace vc
