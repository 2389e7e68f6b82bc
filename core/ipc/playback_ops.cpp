/*
 * Works out what the preview streams and draws, and moves the open session between playing,
 * seeking and standing still. The prepare steps gather a render plan, a source path and an overlay
 * plan from the session's edit model, and the commit and emit steps later write the outcome back
 * into the session. A play carries the generation number it was prepared with, and a pause or seek
 * raises the session's number so that a late commit no longer matches. Frames take their number
 * from the session, which moves on when a frame is announced. Connected clips are placed on the
 * output timeline, filtered by a span and turned into overlay items, both for the preview and for
 * a burn-in plan.
 */
#include "core/ipc/playback_ops.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "core/analysis/face_framing.h"
#include "core/captions/caption_cues.h"
#include "core/captions/caption_timing.h"
#include "core/edit/bucket_times.h"
#include "core/edit/render_plan.h"
#include "core/edit/word_view.h"
#include "core/ipc/audio_render_ops.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/playback/preview_compositing.h"
#include "core/project/connected_assets.h"
#include "core/project/sources.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

// Both frame shapes share this width, so a preset changes only the height.
constexpr uint32_t kFrameBoxWidth = 1080;

// The result refers into the model when it has a timeline, so it must not outlive that model. The
// empty timeline is static so that the reference stays valid after the return.
const Timeline& timeline_of(const EditModel& model) {
  static const Timeline kEmpty;
  return model.edit_state.timeline ? model.edit_state.timeline->timeline : kEmpty;
}

// Whether a clip over `placed` shows in the span.
bool shows_in(const TimeRange& placed, const OverlaySpan& span) {
  // Both ends are half-open: for a span of 2 to 5, a clip at 0 to 2 and one at 5 to 7 are out,
  // while one at 4 to 6 is in. A span without an end has no upper limit.
  if (placed.end <= span.start) return false;
  return !span.end || placed.start < *span.end;
}

}  // namespace

// The path comes back as an optional inside an expected, so a failed lookup and a project without
// a source are told apart and get different errors.
std::expected<std::filesystem::path, IpcError> resolve_stream_source(Project& project) {
  auto path = primary_source_media_path(project);
  if (!path) return std::unexpected(project_error_to_ipc_error(path.error()));
  if (!*path) {
    return std::unexpected(IpcError{IpcErrorCode::Io, "the project has no source media to stream"});
  }
  // The error_code overload keeps a filesystem failure from throwing. Such a failure gives false
  // and is reported like a missing file.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(**path, ignored)) {
    return std::unexpected(IpcError{
        IpcErrorCode::Io, "source media file is missing (relink required): " + (*path)->string()});
  }
  return std::move(**path);
}

std::optional<CropFraming> preview_frame_box(const FrameChoice& frame) {
  if (!frame.preset) return std::nullopt;
  // Any preset other than Vertical916 gets the square 1080 by 1080 box.
  const uint32_t height = *frame.preset == FramePreset::Vertical916 ? 1920 : 1080;
  const double stored = frame.position.value_or(0.5);
  // The finite check must come before the clamp, since std::clamp hands a NaN straight through. A
  // stored 1.4 becomes 1.0, while an infinity becomes 0.5 rather than an edge.
  const double position = std::isfinite(stored) ? std::clamp(stored, 0.0, 1.0) : 0.5;
  return CropFraming{kFrameBoxWidth, height, position};
}

std::optional<FramingRequest> preview_placement_request(const RenderPlan& plan,
                                                        const std::filesystem::path& source,
                                                        const std::optional<CropFraming>& box) {
  // The times are middles, not edges: a programme of 18 seconds has nine parts of 2 seconds,
  // sampled at 1, 3, 5 and so on up to 17. A failed computation and an empty programme both end as
  // no request.
  auto times = bucket_midpoint_times(Rational{}, plan.output_duration, kPlacementSamples);
  if (!times || !*times) return std::nullopt;
  // Without a box the request still goes out, with the centre position, the frame setting switched
  // off and zero sizes.
  return FramingRequest{source, std::move(**times), box ? box->position : 0.5,
                        FrameSetting{box.has_value(), box ? box->width : 0, box ? box->height : 0}};
}

std::expected<MediaOverlays, IpcError> collect_media_overlays(
    Project& project, const Timeline& timeline, std::span<const ConnectedPlacement> placements,
    const OverlaySpan& span) {
  MediaOverlays media;
  // Placements are matched to clips by index, so the caller must pass those made from this same
  // timeline. The second bound stops the loop if there are fewer placements than clips.
  for (size_t i = 0; i < timeline.connected.size() && i < placements.size(); ++i) {
    const ConnectedClip& clip = timeline.connected[i];
    const auto* image = std::get_if<ConnectedImage>(&clip.content);
    const auto* video = std::get_if<ConnectedVideo>(&clip.content);
    const std::optional<TimeRange>& placed = placements[i].span;
    // Filtering comes before the asset lookup, so a text clip, an unplaced clip or one outside the
    // span costs no store access and cannot fail the call.
    if ((image == nullptr && video == nullptr) || !placed || !shows_in(*placed, span)) continue;
    auto asset = get_connected_asset(project, image != nullptr ? image->asset : video->asset);
    // A store error drops everything collected so far, whereas a missing file below is only noted
    // and the loop goes on.
    if (!asset) return std::unexpected(project_error_to_ipc_error(asset.error()));
    ResolvedAssetPath resolved = resolve_stored_media_path(project, *asset);
    if (resolved.missing) {
      media.missing.push_back(std::move(resolved.path));
      continue;
    }
    // Start and end are each rounded from their exact output time, not built up from a rounded
    // length, so rounding errors do not add up along the timeline.
    const int64_t start_ms = rational_to_rounded_millis(placed->start);
    const int64_t end_ms = rational_to_rounded_millis(placed->end);
    if (image != nullptr) {
      media.images.push_back({clip.lane, start_ms, end_ms, clip.frame, resolved.path.string(),
                              asset->content_hash, asset->width, asset->height});
      continue;
    }
    // An asset without a known duration is taken to last as long as the clip.
    const Rational duration = asset->duration.value_or(clip.duration);
    // The item ends with the clip or with the video's own material, whichever comes first. A clip
    // from 1000 to 6000 ms over a 3 second asset ends at 4000 ms.
    media.videos.push_back(
        {clip.lane, start_ms, std::min(end_ms, start_ms + rational_to_rounded_millis(duration)),
         clip.frame, resolved.path.string(), duration, asset->width, asset->height});
  }
  return media;
}

std::expected<MediaOverlays, IpcError> connected_media_overlays(Dispatcher& dispatcher,
                                                                const OverlaySpan& span) {
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // This refers into the model held by the local above, which stays in scope until the overlays
  // are collected.
  const Timeline& timeline = timeline_of(**model);
  const auto placements = place_connected_clips(timeline);
  // A timeline that cannot be placed counts as having no overlays, so the caller sees success with
  // empty lists.
  if (!placements) return MediaOverlays{};
  // The session can be dereferenced here because the model accessor has already succeeded, and it
  // fails without one.
  return collect_media_overlays(dispatcher.session->project, timeline, *placements, span);
}

std::vector<TextOverlayEvent> connected_text_overlays(const Timeline& timeline,
                                                      const OverlaySpan& span) {
  const auto placements = place_connected_clips(timeline);
  if (!placements) return {};
  std::vector<TextOverlayEvent> texts;
  // The index pairs each clip with its placement, and walking the timeline forwards keeps the
  // texts in its order.
  for (size_t i = 0; i < timeline.connected.size() && i < placements->size(); ++i) {
    const ConnectedClip& clip = timeline.connected[i];
    const auto* text = std::get_if<ConnectedText>(&clip.content);
    const std::optional<TimeRange>& placed = (*placements)[i].span;
    if (text == nullptr || !placed || !shows_in(*placed, span)) continue;
    texts.push_back({clip.id, text->text, rational_to_rounded_millis(placed->start),
                     rational_to_rounded_millis(placed->end), clip.lane, clip.frame, text->style});
  }
  return texts;
}

std::expected<ExportOverlays, IpcError> burn_in_overlay_plan(const EditModel& model,
                                                             const OverlaySpan& span,
                                                             bool punctuation_cues,
                                                             const CaptionStyle& style,
                                                             MediaOverlays media) {
  // The cues are limited to the same span as the text clips, so captions and overlays cover the
  // same stretch of output. Only building the cues can fail; the overload called below returns a
  // plain value.
  auto cues = build_caption_cues(model.transcript, model.edit_state,
                                 CaptionRange{span.start, span.end}, punctuation_cues);
  if (!cues) return std::unexpected(time_error_to_ipc_error(cues.error()));
  return burn_in_overlay_plan(*cues, model, span, style, std::move(media));
}

ExportOverlays burn_in_overlay_plan(std::span<const CaptionCue> cues, const EditModel& model,
                                    const OverlaySpan& span, const CaptionStyle& style,
                                    MediaOverlays media) {
  ExportOverlays overlays;
  overlays.burn_in = BurnInCaptions{cues_to_timed_captions(cues), style, CaptionPlacement::Bottom};
  // Only the text clips are filtered here. The media items are taken as they come, so the caller
  // must have collected them for the same span. The list of missing files is not carried into the
  // result.
  overlays.items = {std::move(media.images), connected_text_overlays(timeline_of(model), span),
                    std::move(media.videos)};
  return overlays;
}

std::optional<PreviewOverlayPlan> build_preview_plan(Dispatcher& dispatcher) {
  // A default span has no end, so clips are taken up to the end of the timeline.
  const OverlaySpan programme;
  // A failure here costs the preview its images and videos but not the whole plan. Without a
  // session this yields an empty set, and the check below then ends the call.
  MediaOverlays media = connected_media_overlays(dispatcher, programme).value_or(MediaOverlays{});
  if (!dispatcher.session) return std::nullopt;
  ProjectSession& session = *dispatcher.session;
  PreviewOverlayPlan plan;
  // A preset that cannot be read counts as no preset, which leaves the plan without a crop.
  plan.crop = preview_frame_box(get_frame_preset(session.project).value_or(FrameChoice{}));
  // The plan gets the session's own cell rather than a style value, so the style set further down
  // is also what the plan's cell holds.
  plan.caption_style = session.caption_style_cell;
  if (!session.preview_burn_in_armed) {
    auto model = edit_model_of_session(dispatcher);
    if (!model) return std::nullopt;
    plan.items = {std::move(media.images), connected_text_overlays(timeline_of(**model), programme),
                  std::move(media.videos)};
    // A crop alone does not make a plan, so a project with a preset but no overlays gives none
    // here.
    if (plan.items.empty()) return std::nullopt;
    return plan;
  }
  const CaptionStyle style = get_caption_style(session.project).value_or(CaptionStyle{});
  session.caption_style_cell->set(style);
  // The result is not checked until the face request is built, because captions can be drawn
  // without a source and only the face scan needs it.
  const auto source = resolve_stream_source(session.project);
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::nullopt;
  auto overlays = burn_in_overlay_plan(**model, programme, session.preview_punctuation_cues, style,
                                       std::move(media));
  if (!overlays) return std::nullopt;
  // The burn_in optional is filled on every successful return of burn_in_overlay_plan, so it can
  // be dereferenced without a check.
  plan.captions = std::move(overlays->burn_in->captions);
  plan.items = std::move(overlays->items);
  plan.burn_in_armed = true;
  const EditState& edit = (*model)->edit_state;
  const auto render_plan = build_render_plan((*model)->transcript.duration,
                                             edit.timeline ? &edit.timeline->timeline : nullptr);
  // Without a render plan or a source the captions are still drawn, only without a placement from
  // the face cache.
  if (!render_plan || !source) return plan;
  if (auto request = preview_placement_request(*render_plan, *source, plan.crop)) {
    plan.face_cache = face_cache_placement(std::move(*request));
  }
  return plan;
}

// ---- The shell's steps ----------------------------------------------------------

namespace {

void announce_position(EventSink& sink, const Rational& position) {
  sink.emit(events::PlaybackProgress{position.num, position.den});
}

// The output duration of the model's programme: the length of what it keeps.
std::expected<Rational, IpcError> programme_duration(const EditModel& model) {
  // The length is that of the kept segments, not of the transcript: 60 seconds with 15 cut out
  // gives 45. Seeks are clamped to this value.
  auto kept = compute_kept_segments(model.transcript.duration, edit_timeline(model.edit_state));
  if (!kept) return std::unexpected(time_error_to_ipc_error(kept.error()));
  return kept->total;
}

void announce_frame(Dispatcher& dispatcher, uint64_t frame_seq, std::optional<uint64_t> seek_seq,
                    const FrameHeader& header, EventSink& sink) {
  // The session may have been closed while the frame was rendered outside the lock, and the event
  // is sent even then. The number is set rather than incremented, so after frame 7 the next one is
  // 8.
  if (dispatcher.session) dispatcher.session->frame_seq = frame_seq + 1;
  events::FrameReady ready = frame_ready_of(header, seek_seq);
  // The number passed in replaces the one from the header, so the event agrees with the counter
  // just stored.
  ready.seq = frame_seq;
  sink.emit(ready);
}

// A seek's position checked, clamped to the programme, stored and announced,
// any play stopped; whether the seek is older than the newest one seen.
std::expected<bool, IpcError> seek_to(Dispatcher& dispatcher, int64_t position_num,
                                      int64_t position_den, std::optional<uint64_t> seek_seq,
                                      EventSink& sink) {
  // Everything that can fail comes before the first change to the session, so a rejected seek
  // leaves the play, the position and the newest number as they were.
  auto requested = map_error(rational_from_parts(position_num, position_den));
  if (!requested) return std::unexpected(std::move(requested.error()));
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  auto duration = programme_duration(**model);
  if (!duration) return std::unexpected(std::move(duration.error()));
  ProjectSession& session = *dispatcher.session;
  bool stale = false;
  if (seek_seq) {
    // The comparison must come before the maximum is stored. With 5 as the newest, 4 is stale and
    // leaves 5 in place, while 5 again or 6 is not stale. A seek without a number is never stale.
    stale = *seek_seq < session.newest_seek_seq;
    session.newest_seek_seq = std::max(session.newest_seek_seq, *seek_seq);
  }
  // A play between prepare and commit has no handle to stop yet, so raising the generation is what
  // makes its commit give up.
  if (session.playback || session.play_pending) ++session.play_generation;
  if (session.playback) {
    stop_playback(session.playback);
    session.playing = false;
  }
  // A request for 12 seconds in a programme of 10 is stored and announced as 10.
  session.position = std::min(*requested, *duration);
  announce_position(sink, session.position);
  return stale;
}

// The frame at the session's position, or none when the source, the model
// or its render plan cannot be had.
std::optional<PreviewFrameRequest> frame_request_at_position(Dispatcher& dispatcher) {
  // The session is dereferenced unchecked, so callers must have made sure that one is open.
  ProjectSession& session = *dispatcher.session;
  auto source = resolve_stream_source(session.project);
  if (!source) return std::nullopt;
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::nullopt;
  auto render_plan = edit_render_plan(**model);
  if (!render_plan) return std::nullopt;
  // The frame number is read but not advanced here. That happens when the frame is announced, so a
  // request that is never rendered uses up no number.
  return PreviewFrameRequest{build_preview_plan(dispatcher), std::move(*render_plan),
                             std::move(*source), session.position, session.frame_seq};
}

// The seek row renders its frame itself, as the shell does after a standby
// step; a frame that cannot be made leaves the seek as it was.
void send_frame_at_position(Dispatcher& dispatcher, std::optional<uint64_t> seek_seq,
                            EventSink& sink) {
  const std::optional<PreviewFrameRequest> request = prepare_preview_standby(dispatcher);
  if (!request) return;
  // The request is built and rendered in one go, without the split into steps that the shell uses
  // to render outside the lock.
  const auto frame =
      render_scrub_frame(request->render_plan, request->source, request->position,
                         request->frame_seq, seek_seq, ScrubControl{}, request->preview);
  if (!frame) return;
  // The view points into the frame's message, so its bytes are copied into the buffer that is
  // sent.
  const std::span<const uint8_t> bytes = frame->message.view();
  sink.send_frame({bytes.begin(), bytes.end()});
  // The event follows the bytes, so a listener told of a frame has already been sent it.
  announce_frame(dispatcher, frame->header.seq, seek_seq, frame->header, sink);
}

Reply clock_reply(const Rational& position, bool playing) {
  return replies::PlaybackClock{position.num, position.den, playing};
}

}  // namespace

events::FrameReady frame_ready_of(const FrameHeader& header, std::optional<uint64_t> seek_seq) {
  // The values are matched to the event's fields by position, so their order must follow the order
  // of its declaration.
  return events::FrameReady{
      header.seq,         seek_seq,     header.width,          header.height,        header.format,
      header.color_space, header.range, header.output_pts_num, header.output_pts_den};
}

void stop_playback(std::optional<PlaybackHandle>& playback) {
  // Resetting an empty optional does nothing, so this may be called when no play is running.
  playback.reset();
}

std::expected<PlayPrepared, IpcError> prepare_play_programme(Dispatcher& dispatcher) {
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  auto render_plan = edit_render_plan(**model);
  if (!render_plan) return std::unexpected(std::move(render_plan.error()));
  ProjectSession& session = *dispatcher.session;
  auto source = resolve_stream_source(session.project);
  if (!source) return std::unexpected(std::move(source.error()));
  std::optional<PreviewOverlayPlan> preview = build_preview_plan(dispatcher);
  // A play still starting is superseded by this one: its commit is stale.
  if (session.play_pending) ++session.play_generation;
  // The flag is set after the last step that can fail, so an error return leaves no play pending
  // that nobody would commit or clear.
  session.play_pending = true;
  // The generation is read after the possible raise above. If a play prepared at 4 is still
  // pending, this one gets 5, and a commit that brings 4 is then turned away.
  return PlayPrepared{std::move(preview), std::move(*render_plan), std::move(*source),
                      session.position, session.play_generation};
}

// The new handle is released, and so stopped, whenever it is not kept.
std::expected<std::optional<PlaybackClock>, IpcError> commit_play(Dispatcher& dispatcher,
                                                                  uint64_t generation,
                                                                  PlaybackHandle handle,
                                                                  EventSink& sink) {
  if (!dispatcher.session) return std::unexpected(no_project_open_error());
  ProjectSession& session = *dispatcher.session;
  session.play_pending = false;
  // The handle was passed by value, so this early return destroys it. The session's current play,
  // if there is one, carries on untouched.
  if (generation != session.play_generation) return std::nullopt;
  stop_playback(session.playback);
  session.playback.emplace(std::move(handle));
  session.playing = true;
  // The clock is read from the stored handle because the parameter has been moved from. The return
  // copies it, so the caller's clock does not refer into the session.
  const PlaybackClock& clock = session.playback->clock();
  announce_position(sink, clock.start);
  return clock;
}

void clear_play_pending(Dispatcher& dispatcher) {
  // The session may have closed while the stream was starting, and then there is no flag to clear.
  if (dispatcher.session) dispatcher.session->play_pending = false;
}

std::expected<std::optional<SeekPrepared>, IpcError> prepare_seek(Dispatcher& dispatcher,
                                                                  int64_t position_num,
                                                                  int64_t position_den,
                                                                  std::optional<uint64_t> seek_seq,
                                                                  EventSink& sink) {
  auto stale = seek_to(dispatcher, position_num, position_den, seek_seq, sink);
  if (!stale) return std::unexpected(std::move(stale.error()));
  // An empty result is not an error: by now the seek has been stored and announced, and only the
  // picture is left out. The same holds below when no frame can be had.
  if (*stale) return std::nullopt;
  auto frame = frame_request_at_position(dispatcher);
  if (!frame) return std::nullopt;
  return SeekPrepared{seek_seq, std::move(*frame)};
}

void emit_seek_frame_ready(Dispatcher& dispatcher, uint64_t frame_seq,
                           std::optional<uint64_t> seek_seq, const FrameHeader& header,
                           EventSink& sink) {
  announce_frame(dispatcher, frame_seq, seek_seq, header, sink);
}

void emit_channel_frame_ready(Dispatcher& dispatcher, uint64_t frame_seq, const FrameHeader& header,
                              EventSink& sink) {
  // The seek number comes from the frame's own header here, as this path has no seek request at
  // hand to take it from.
  announce_frame(dispatcher, frame_seq, header.seek_seq, header, sink);
}

std::optional<PreviewFrameRequest> prepare_preview_standby(Dispatcher& dispatcher) {
  // This check also guards frame_request_at_position, which dereferences the session unchecked.
  if (!dispatcher.session || dispatcher.session->playing) return std::nullopt;
  return frame_request_at_position(dispatcher);
}

// ---- The operations ----------------------------------------------------------------

// The dispatcher starts no stream: the shell's play command does.
ReplyOutcome play_op(OpContext& context, ops::Play&) {
  auto session = require_open_project(context.dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  (*session)->playing = true;
  // No handle exists on this path, so the clock operation answers with the stored position and the
  // playing flag until something changes them.
  announce_position(context.sink, (*session)->position);
  return replies::Ack{};
}

// The accessor comes first: while a stream runs it cannot fail, since it
// returns the model that every play made.
ReplyOutcome pause_op(OpContext& context, ops::Pause&) {
  auto model = edit_model_of_session(context.dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  ProjectSession& session = *context.dispatcher.session;
  session.playing = false;
  if (session.playback || session.play_pending) {
    // Raising the generation also covers a play that has been prepared but not committed, whose
    // handle would otherwise start playing after the pause.
    ++session.play_generation;
    if (session.playback) {
      // The clock must be read before the handle is released, because it lives inside it. A play
      // that is only pending has no clock, so the stored position stands.
      session.position = clock_position(session.playback->clock());
      stop_playback(session.playback);
    }
  }
  announce_position(context.sink, session.position);
  return replies::Ack{};
}

ReplyOutcome seek_op(OpContext& context, ops::Seek& op) {
  // Only a bad position, a failed model or a failed duration makes the operation fail. A stale
  // seek or a frame that cannot be rendered is still acknowledged.
  auto stale =
      seek_to(context.dispatcher, op.position_num, op.position_den, op.seek_seq, context.sink);
  if (!stale) return std::unexpected(std::move(stale.error()));
  if (!*stale) send_frame_at_position(context.dispatcher, op.seek_seq, context.sink);
  return replies::Ack{};
}

// The end of the programme is noticed here: the ended play is dropped and the
// position left at the programme's end.
ReplyOutcome get_playback_clock_op(OpContext& context, ops::GetPlaybackClock&) {
  Dispatcher& dispatcher = context.dispatcher;
  // Asking without an open project is not an error; the answer is zero and not playing.
  if (!dispatcher.session) return clock_reply(Rational{0, 1}, false);
  ProjectSession& session = *dispatcher.session;
  // Without a handle the session's own fields are the answer, including a playing flag set by
  // play_op.
  if (!session.playback) return clock_reply(session.position, session.playing);
  const PlaybackClock& clock = session.playback->clock();
  if (!playback_has_ended(clock)) return clock_reply(clock_position(clock), true);
  // The clock's last reading is the fallback for when the model or its duration cannot be had.
  // Otherwise the exact programme length replaces it, so the position lands on the end itself.
  Rational position = clock_position(clock);
  if (auto model = edit_model_of_session(dispatcher)) {
    if (auto duration = programme_duration(**model)) position = *duration;
  }
  // The clock reference above dies with the handle, so the position had to be copied out before
  // this line.
  stop_playback(session.playback);
  session.position = position;
  session.playing = false;
  return clock_reply(position, false);
}

ReplyOutcome set_preview_burn_in_op(OpContext& context, ops::SetPreviewBurnIn& op) {
  // Both flags are only stored. They take effect when build_preview_plan next runs, and a plan
  // already handed out keeps the state it was built with.
  context.session->preview_burn_in_armed = op.armed;
  context.session->preview_punctuation_cues = op.punctuation_cues;
  return replies::Ack{};
}

}  // namespace vc
