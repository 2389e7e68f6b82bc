// Playback and preview in the open session: what the preview draws over the
// programme (the source it streams from, the connected image, video and text
// clips of a span as overlay items, the captions to burn in, the framing and
// the face-cache placement), the steps the shell runs under the dispatcher
// lock around the work it does outside it, and the operations play, pause,
// seek, getPlaybackClock and setPreviewBurnIn.
//
//   play          prepare_play_programme | start_audio_stream | commit_play
//                 (a failed start: clear_play_pending, then the failure)
//   seek          prepare_seek | render_scrub_frame, send | emit_seek_frame_ready
//   frame channel prepare_preview_standby | render, send | emit_channel_frame_ready
//   pump priming  prepare_preview_standby | the pump renders and delivers
//
// A pause or seek between a play's prepare and commit raises the play
// generation, so the commit is stale; a seek older than the newest one seen
// shows no frame.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/captions/caption_words.h"
#include "core/edit/connected_placement.h"
#include "core/edit/edit_model.h"
#include "core/export/export_burn_in.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/playback/frame_message.h"
#include "core/playback/overlay_set.h"
#include "core/playback/playback_engine.h"
#include "core/playback/preview_plan.h"
#include "core/project/meta.h"
#include "core/project/project.h"

namespace vc {

// The primary source's media path: io "the project has no source media to
// stream" without one, io "source media file is missing (relink required):
// <path>" when the file is gone; store errors keep their codes.
[[nodiscard]] std::expected<std::filesystem::path, IpcError> resolve_stream_source(
    Project& project);

// Output time from `start`, up to `end` when given (an export range).
struct OverlaySpan {
  Rational start{};
  std::optional<Rational> end;
};

// The connected image and video clips that show in the span, in timeline
// order, and the files of those whose file is missing.
struct MediaOverlays {
  std::vector<ImageOverlayItem> images;
  std::vector<VideoOverlayItem> videos;
  std::vector<std::filesystem::path> missing;
};

// The clips placed on the output timeline; a placement that fails gives no
// items. no_project_open without a session; a store error ends it.
[[nodiscard]] std::expected<MediaOverlays, IpcError> connected_media_overlays(
    Dispatcher& dispatcher, const OverlaySpan& span);
[[nodiscard]] std::expected<MediaOverlays, IpcError> collect_media_overlays(
    Project& project, const Timeline& timeline, std::span<const ConnectedPlacement> placements,
    const OverlaySpan& span);

// The text clips that show in the span, in timeline order; none when placing
// fails.
std::vector<TextOverlayEvent> connected_text_overlays(const Timeline& timeline,
                                                      const OverlaySpan& span);

// Captions burnt in with the style over the span's connected overlays: the
// caption cues of the span, its text clips and the media overlays.
[[nodiscard]] std::expected<ExportOverlays, IpcError> burn_in_overlay_plan(
    const EditModel& model, const OverlaySpan& span, bool punctuation_cues,
    const CaptionStyle& style, MediaOverlays media);
// The same over the span's cues already built, for a caller that needs them
// for more than the burn-in.
ExportOverlays burn_in_overlay_plan(std::span<const CaptionCue> cues, const EditModel& model,
                                    const OverlaySpan& span, const CaptionStyle& style,
                                    MediaOverlays media);

// The output frame of a frame preset: 1080 wide, 1920 high for 9:16 and 1080
// for 1:1, at the stored position clamped to 0..1 (0.5 when none or not
// finite); none without a preset.
std::optional<CropFraming> preview_frame_box(const FrameChoice& frame);

// How many instants of the programme the face scan for caption placement samples.
inline constexpr uint32_t kPlacementSamples = 9;

// What the face cache is asked about for caption placement: the source at
// nine times in the middles of nine equal parts of the programme, framed by
// the box; none for an empty programme.
std::optional<FramingRequest> preview_placement_request(const RenderPlan& plan,
                                                        const std::filesystem::path& source,
                                                        const std::optional<CropFraming>& box);

// What the preview draws over the session's programme, or none: the frame
// box of the project's frame preset, the connected overlays, and with burn-in
// armed the captions in the session's style (stored into its cell) placed
// through the face cache's scan of nine samples. Without burn-in and without
// overlays there is no plan, frame box or not.
std::optional<PreviewOverlayPlan> build_preview_plan(Dispatcher& dispatcher);

// ---- The shell's steps, each under the lock ---------------------------------------

// The frameReady event of a frame with this header, answering `seek_seq`.
events::FrameReady frame_ready_of(const FrameHeader& header, std::optional<uint64_t> seek_seq);

// Releasing a handle stops its play: the stop flag first, then the counters,
// then the output stream; the producer ends at its next look at the flag.
void stop_playback(std::optional<PlaybackHandle>& playback);

// What the audio stream of a play starts from.
struct PlayPrepared {
  std::optional<PreviewOverlayPlan> preview;
  RenderPlan render_plan;
  std::filesystem::path source;
  Rational start{};  // the session's position
  uint64_t generation = 0;
};

// The model (no_project_open, no_transcript, store errors), its render plan,
// the stream source and the preview plan; sets play_pending. A play still
// pending becomes stale.
[[nodiscard]] std::expected<PlayPrepared, IpcError> prepare_play_programme(Dispatcher& dispatcher);

// Installs the started handle, stopping any earlier one, sets playing and
// announces the start; the clock cells for the pump. None when a pause or
// seek made the commit stale, the new handle stopped. Without a session the
// new handle is stopped and the answer is no_project_open.
[[nodiscard]] std::expected<std::optional<PlaybackClock>, IpcError> commit_play(
    Dispatcher& dispatcher, uint64_t generation, PlaybackHandle handle, EventSink& sink);

// A start that failed: the play is no longer pending.
void clear_play_pending(Dispatcher& dispatcher);

// The frame to show at a position of the session's programme.
struct PreviewFrameRequest {
  std::optional<PreviewOverlayPlan> preview;
  RenderPlan render_plan;
  std::filesystem::path source;
  Rational position{};
  uint64_t frame_seq = 0;
};

struct SeekPrepared {
  std::optional<uint64_t> seek_seq;  // as requested
  PreviewFrameRequest frame;
};

// Checks the position (arithmetic), clamps it to the programme, stops any
// play and stores and announces the position; then the frame to render, or
// none for a seek older than the newest one seen or when the frame cannot be
// had.
[[nodiscard]] std::expected<std::optional<SeekPrepared>, IpcError> prepare_seek(
    Dispatcher& dispatcher, int64_t position_num, int64_t position_den,
    std::optional<uint64_t> seek_seq, EventSink& sink);

// The frame sent: the next frame takes the sequence number after it, and
// frameReady announces it with the seek's seek_seq or the header's.
void emit_seek_frame_ready(Dispatcher& dispatcher, uint64_t frame_seq,
                           std::optional<uint64_t> seek_seq, const FrameHeader& header,
                           EventSink& sink);
void emit_channel_frame_ready(Dispatcher& dispatcher, uint64_t frame_seq, const FrameHeader& header,
                              EventSink& sink);

// The frame at the session's position while nothing plays; none without a
// project, while playing, or when the source, model or render plan cannot be
// had.
std::optional<PreviewFrameRequest> prepare_preview_standby(Dispatcher& dispatcher);

// ---- The operations ----------------------------------------------------------------

ReplyOutcome play_op(OpContext& context, ops::Play& op);
ReplyOutcome pause_op(OpContext& context, ops::Pause& op);
ReplyOutcome seek_op(OpContext& context, ops::Seek& op);
ReplyOutcome get_playback_clock_op(OpContext& context, ops::GetPlaybackClock& op);
ReplyOutcome set_preview_burn_in_op(OpContext& context, ops::SetPreviewBurnIn& op);

}  // namespace vc
