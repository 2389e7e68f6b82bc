/*
 * Turns a decoded frame into a preview message, drawing overlays and captions on RGBA frames and
 * passing NV12 frames through undrawn. Playback keeps one OverlayState across frames, so
 * renderers, caption placement and burn-in pauses persist; a scrub builds a new state for its
 * single frame. In both, the ensure functions run first, opening or reusing renderers for the
 * current geometry and reporting whether there is something to draw. The header and pixels are
 * then serialized, and drawing goes straight into the message's bytes. Installing a new plan
 * discards what was built for the previous one.
 */
#include "core/playback/preview_compositing.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/media/crop_window.h"
#include "core/media/frame_at_time.h"
#include "core/media/video_card.h"
#include "core/playback/overlay_items.h"

namespace vc {
namespace {

// round(a / b) with halves up; a zero divisor counts as 1.
uint64_t rounded(uint64_t a, uint64_t b) {
  // Doubling keeps the half exact in integers: 7/2 gives (14 + 2) / 4 = 4, and 5/4 gives (10 + 4)
  // / 8 = 1.
  b = std::max<uint64_t>(b, 1);
  return (2 * a + b) / (2 * b);
}

// Clamps before narrowing, so a larger value becomes UINT32_MAX instead of wrapping.
uint32_t side_of(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// A window side scaled into the frame, left inside it and at least 1.
uint32_t window_side(uint32_t crop, uint32_t frame, uint32_t reference, uint32_t offset) {
  // The offset must be below the frame side, or the subtraction wraps; framing_window clamps it
  // so. A crop of 1080 in a frame of 1920 with reference 3840 scales to 540, and an offset of 1400
  // then cuts it to the 520 that remain.
  const uint64_t scaled = rounded(uint64_t{crop} * frame, reference);
  return side_of(std::max<uint64_t>(std::min<uint64_t>(scaled, frame - offset), 1));
}

// The style is fetched on each call, so a change reaches the next ensure_caption_burn_in without a
// new plan.
CaptionStyle current_style(const PreviewOverlayPlan& plan) {
  return plan.caption_style ? plan.caption_style->get() : CaptionStyle{};
}

// The memo's answer for the style; else, at most once per interval, the face
// cache's (kept when there is one); else the placement last used.
CaptionPlacement caption_placement(OverlayState& state, const CaptionStyle& style,
                                   PreviewInstant now, const RenderPlan& programme) {
  const PreviewOverlayPlan& plan = *state.plan;
  PlacementMemo& memo = state.placement;
  if (!plan.face_cache) return plan.default_placement;
  // An answer has no time limit: it holds until another style is answered or install_overlay_plan
  // drops the memo.
  if (memo.key == style) return memo.answer;
  // Between queries a style without an answer borrows the last placement, even one found for
  // another style, so captions need not wait for the cache.
  if (memo.last_query && now - *memo.last_query < kFaceQueryInterval) {
    return memo.last_used.value_or(plan.default_placement);
  }
  // Set before the answer is known, so an empty answer also starts the interval.
  memo.last_query = now;
  const std::optional<CaptionPlacement> answer = plan.face_cache->placement(programme, style);
  if (answer) {
    // An empty answer is not memoised, so the cache is asked again once the interval has passed.
    memo.key = style;
    memo.answer = *answer;
  }
  memo.last_used = answer.value_or(plan.default_placement);
  return *memo.last_used;
}

// Gives 1, 2, 4 and then 8 seconds for 0, 1, 2 and 3 or more earlier pauses, before the cap.
// Limiting the exponent keeps the shift valid however large the count grows.
std::chrono::seconds pause_length(uint32_t pauses) {
  return std::min(std::chrono::seconds{int64_t{1} << std::min<uint32_t>(pauses, 3)},
                  kLongestBurnInPause);
}

// The pixels are the tail of the message: with offset 8, size 1100 and 1000 pixel bytes, the view
// starts at byte 108. pixel_bytes must not exceed the size, and the view is valid only while the
// message's buffer lives.
std::span<uint8_t> message_pixels(FrameMessage& message, size_t pixel_bytes) {
  return {message.bytes.get() + message.offset + (message.size - pixel_bytes), pixel_bytes};
}

// Leaves the format at its default; both render functions set Nv12 themselves when the frame calls
// for it.
FrameHeader rgba_header(const ConvertedFrame& frame, uint64_t seq) {
  FrameHeader header;
  header.seq = seq;
  header.width = frame.width;
  header.height = frame.height;
  header.output_pts_num = frame.output_time.num;
  header.output_pts_den = frame.output_time.den;
  return header;
}

// The overlays, then the captions, into the message's pixels.
PreviewFrame draw_rgba_frame(OverlayState& state, const ConvertedFrame& frame, FrameHeader header,
                             bool overlays, bool burnt) {
  // Has to be set before serializing, because the header is written into the message's bytes as
  // well as kept in the result.
  header.burned_captions = burnt;
  PreviewFrame out{header, serialize_frame_message(header, frame.pixels, state.frames),
                   frame.pixels.size()};
  // Drawing on the message leaves the decoded frame untouched, so a frame shown again would not
  // carry earlier overlays.
  const std::span<uint8_t> pixels = message_pixels(out.message, out.pixel_bytes);
  if (overlays && state.overlays) {
    const OverlayGeometry& g = state.overlay_geometry;
    composite_overlays_rgba(*state.overlays, pixels, frame.width, frame.height, g.x, g.y,
                            whole_milliseconds(frame.output_time));
  }
  if (burnt) burn_captions_paced(state, pixels, frame.output_time);
  return out;
}

// A connected video overlay of a scrub frame over its programme span.
struct ScrubOverlayItem {
  int64_t start = 0;
  int64_t end = 0;
  ConnectedVideoItem video;
};

// The index is taken before filtering by time, so it remains the item's place in the plan's video
// list.
std::vector<ConnectedVideoItem> scrub_videos(const std::optional<PreviewOverlayPlan>& plan,
                                             int64_t t_ms) {
  if (!plan) return {};
  std::vector<ScrubOverlayItem> items;
  const std::vector<VideoOverlayItem>& videos = plan->items.videos;
  for (size_t index = 0; index < videos.size(); ++index) {
    const VideoOverlayItem& item = videos[index];
    items.push_back({item.start_ms,
                     item.end_ms,
                     {static_cast<int64_t>(index), item.path, item.start_ms, item.duration,
                      item.width, item.height}});
  }
  std::vector<ConnectedVideoItem> active;
  for (ScrubOverlayItem& item : active_overlay_items(items, t_ms)) {
    active.push_back(std::move(item.video));
  }
  return active;
}

}  // namespace

// Both closures share one immutable request, which lives as long as either of them.
FaceCache face_cache_placement(FramingRequest request) {
  auto shared = std::make_shared<const FramingRequest>(std::move(request));
  return {[shared](const RenderPlan& programme, const CaptionStyle& style) {
            return cached_caption_placement(programme, *shared, style);
          },
          [shared](const RenderPlan& programme, const CaptionStyle& style) {
            return detect_faces_for_framing(programme, *shared, style);
          }};
}

OverlayGeometry framing_window(const PreviewOverlayPlan& plan, uint32_t frame_width,
                               uint32_t frame_height) {
  // Without a crop the window is the whole frame. The zero check also protects the frame_width - 1
  // and frame_height - 1 below from wrapping.
  OverlayGeometry geometry{frame_width, frame_height, 0, 0, frame_width, frame_height};
  if (!plan.crop || frame_width == 0 || frame_height == 0) return geometry;
  const CropFraming& crop = *plan.crop;
  const CropWindow window =
      crop_window_at_position(frame_width, frame_height, crop.width, crop.height, crop.position);
  // Maps the window's corner from the scaled picture back to frame pixels: x 1500 of a scaled
  // width of 3840 becomes 750 in a frame of 1920. The clamp leaves at least one column for the
  // window.
  geometry.x = side_of(std::min<uint64_t>(
      rounded(uint64_t{frame_width} * window.x, window.scaled_width), frame_width - 1));
  geometry.y = side_of(std::min<uint64_t>(
      rounded(uint64_t{frame_height} * window.y, window.scaled_height), frame_height - 1));
  // Sizes come after the corner because each is limited to the room left beyond it.
  geometry.window_width = window_side(crop.width, frame_width, window.scaled_width, geometry.x);
  geometry.window_height = window_side(crop.height, frame_height, window.scaled_height, geometry.y);
  return geometry;
}

// Only the clock and the opener carry over. The pause history and burn_in_disabled are reset too,
// so a burn-in that failed under the old plan gets another try.
void install_overlay_plan(OverlayState& state, std::optional<PreviewOverlayPlan> plan) {
  OverlayState fresh;
  fresh.plan = std::move(plan);
  fresh.now = state.now;
  fresh.open = state.open;
  state = std::move(fresh);
}

bool ensure_overlay_renderers(OverlayState& state, uint32_t frame_width, uint32_t frame_height) {
  if (!state.plan || state.plan->items.empty()) return false;
  const OverlayGeometry geometry = framing_window(*state.plan, frame_width, frame_height);
  // Renderers are built for one window size, so they are reused until the geometry changes.
  if (state.overlays && state.overlay_geometry == geometry) return true;
  auto set =
      prepare_overlay_renderers(geometry.window_width, geometry.window_height, state.plan->items,
                                state.plan->video_cards_synchronous, state.open);
  if (!set) {
    // Unlike a caption failure this sets no flag, so the next call tries again.
    fmt::print(stderr, "[canvas_play] overlays cannot render: {}\n", set.error());
    state.overlays.reset();
    return false;
  }
  state.overlays = std::move(*set);
  state.overlay_geometry = geometry;
  return state.overlays.has_value();
}

bool ensure_caption_burn_in(OverlayState& state, uint32_t frame_width, uint32_t frame_height,
                            const RenderPlan& programme) {
  if (state.burn_in_disabled || !state.plan || !state.plan->burn_in_armed) return false;
  const PreviewInstant now = state.now();
  BurnInPause& pause = state.pause;
  if (pause.until) {
    // Returning here also skips the face query and any renderer opening while paused.
    if (now < *pause.until) return false;
    // The pause is over, but its count is kept, so the next one can be longer.
    pause.until.reset();
    pause.slow_frames = 0;
  }
  const CaptionStyle style = current_style(*state.plan);
  const CaptionPlacement placement = caption_placement(state, style, now, programme);
  const OverlayGeometry geometry = framing_window(*state.plan, frame_width, frame_height);
  // The renderer was opened with all three values, so a change in any of them requires a new one.
  if (state.captions && state.captions->geometry == geometry && state.captions->style == style &&
      state.captions->placement == placement) {
    return true;
  }
  auto renderer = open_burn_in_renderer(geometry.window_width, geometry.window_height, placement,
                                        style, state.plan->captions, state.open);
  if (!renderer) {
    fmt::print(stderr, "[canvas_play] caption burn-in disabled: {}\n", renderer.error());
    // Stays set until a new plan is installed, which also keeps the message from being printed for
    // every frame.
    state.burn_in_disabled = true;
    state.captions.reset();
    return false;
  }
  state.captions.reset();  // one libass session at a time
  state.captions.emplace(CaptionRendering{std::move(*renderer), geometry, style, placement});
  return true;
}

void burn_captions_paced(OverlayState& state, std::span<uint8_t> pixels,
                         const Rational& frame_time) {
  if (!state.captions) return;
  CaptionRendering& captions = *state.captions;
  const OverlayGeometry& g = captions.geometry;
  // The clock is read around the blend alone, so the time spent opening a renderer does not count
  // against the budget.
  const PreviewInstant started = state.now();
  blend_caption_images(captions.renderer, pixels, g.frame_width, g.frame_height, g.x, g.y,
                       whole_milliseconds(frame_time));
  const PreviewInstant ended = state.now();
  const double took_ms = std::chrono::duration<double, std::milli>(ended - started).count();
  BurnInPause& pause = state.pause;
  // One frame within budget restarts the count, so only an unbroken run of slow frames leads to a
  // pause.
  if (took_ms <= kBurnInBudgetMs) {
    pause.slow_frames = 0;
    return;
  }
  if (++pause.slow_frames < kSlowBurnInFrames) return;
  // Read before the increment, so the first pause uses a count of 0, which is 1 second before the
  // cap.
  const std::chrono::seconds length = pause_length(pause.pauses);
  ++pause.pauses;
  pause.slow_frames = 0;
  // This frame already has its captions; the pause takes effect at the next
  // ensure_caption_burn_in.
  pause.until = ended + length;
  fmt::print(stderr,
             "[canvas_play] caption burn-in paused for {} ms: composite exceeded {} ms {} frames "
             "running (last {:.1f} ms; ADR-031 reference is ~0.65 ms/frame)\n",
             std::chrono::milliseconds(length).count(), kBurnInBudgetMs, kSlowBurnInFrames,
             took_ms);
}

std::optional<PreviewFrame> render_pump_frame(FrameSeeker& seeker, OverlayState& state,
                                              const RenderPlan& plan, const Rational& time,
                                              uint64_t seq) {
  const auto shown = seek_video_frame(seeker, plan, time);
  // An empty result and a null frame are treated alike: there is nothing to send.
  if (!shown || *shown == nullptr) return std::nullopt;
  const ConvertedFrame& frame = **shown;
  FrameHeader header = rgba_header(frame, seq);
  if (frame.nv12) {
    const VideoDecoder& decoder = seeker.primary.decoder;
    header.format = FramePixelFormat::Nv12;
    // YUV pixels cannot be turned into RGB without the matrix and range, so the header carries
    // both.
    header.color_space = decoder.bt601_source ? FrameColorSpace::Bt601 : FrameColorSpace::Bt709;
    header.range = decoder.limited_range ? FrameColorRange::Limited : FrameColorRange::Full;
    return PreviewFrame{header, serialize_frame_message(header, frame.pixels, state.frames),
                        frame.pixels.size()};
  }
  const bool burnt = ensure_caption_burn_in(state, frame.width, frame.height, plan);
  const bool overlays = ensure_overlay_renderers(state, frame.width, frame.height);
  return draw_rgba_frame(state, frame, header, overlays, burnt);
}

std::optional<PreviewFrame> render_scrub_frame(const RenderPlan& plan,
                                               const std::filesystem::path& source,
                                               const Rational& time, uint64_t seq,
                                               std::optional<uint64_t> seek_seq,
                                               const ScrubControl& token,
                                               const std::optional<PreviewOverlayPlan>& overlays) {
  const int64_t t_ms = whole_milliseconds(time);
  ScrubFrames frames = decode_scrub_frame_and_overlays(scrub_videos(overlays, t_ms), t_ms, token,
                                                       source, plan, time, VideoDecodeOptions{});
  if (!frames.main || !*frames.main) return std::nullopt;
  const ConvertedFrame& frame = **frames.main;
  FrameHeader header = rgba_header(frame, seq);
  header.seek_seq = seek_seq;
  // Returns before any overlay state is built, so overlay frames decoded for this scrub are
  // dropped.
  if (frame.nv12) {
    header.format = FramePixelFormat::Nv12;
    return PreviewFrame{header, serialize_frame_message(header, frame.pixels), frame.pixels.size()};
  }
  // A new state has no placement memo or pause, so earlier slow frames cannot suppress captions on
  // a scrub.
  OverlayState state;
  install_overlay_plan(state, overlays);
  const bool burnt = ensure_caption_burn_in(state, frame.width, frame.height, plan);
  const bool drawn = ensure_overlay_renderers(state, frame.width, frame.height);
  // Must follow ensure_overlay_renderers, which creates state.overlays; the frames decoded
  // alongside the main one are then there for drawing.
  if (drawn && state.overlays) state.overlays->frames = std::move(frames.overlays);
  return draw_rgba_frame(state, frame, header, drawn, burnt);
}

std::optional<PreviewFrame> render_preview_frame_at(
    const EditModel& edit, const std::filesystem::path& source, const Rational& time, uint64_t seq,
    std::optional<uint64_t> seek_seq, const std::optional<PreviewOverlayPlan>& overlays) {
  // Null when the edit has no timeline, leaving build_render_plan to work from the transcript's
  // duration.
  const Timeline* timeline =
      edit.edit_state.timeline ? &edit.edit_state.timeline->timeline : nullptr;
  const auto plan = build_render_plan(edit.transcript.duration, timeline);
  if (!plan) return std::nullopt;
  return render_scrub_frame(*plan, source, time, seq, seek_seq, ScrubControl{}, overlays);
}

}  // namespace vc
