// Preview frames as frame messages: the frame the pump's seeker shows during
// play, or the scrub worker's for seeks and preview requests, with the
// connected overlays and then the burnt-in captions drawn straight into the
// message's pixels, inside the framing window. Caption burn-in backs off when
// it makes frames too slow.
//
// An overlay state belongs to the one thread that draws with it (libass
// objects, video cards): the pump's lives for a play, a scrub's for one
// request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/captions/ass_renderer.h"
#include "core/edit/edit_model.h"
#include "core/edit/render_plan.h"
#include "core/media/frame_seeker.h"
#include "core/media/video_decoder.h"
#include "core/playback/frame_message.h"
#include "core/playback/overlay_set.h"
#include "core/playback/preview_plan.h"
#include "core/time/rational.h"

namespace vc {

// Burn-in may take this long per frame; three slower frames in a row pause
// it, for 1, 2, 4, then 8 s each time.
inline constexpr double kBurnInBudgetMs = 8.0;
inline constexpr uint32_t kSlowBurnInFrames = 3;
inline constexpr std::chrono::seconds kLongestBurnInPause{8};
// Face placements are asked for at most this often.
inline constexpr std::chrono::milliseconds kFaceQueryInterval{500};

using PreviewClock = std::chrono::steady_clock;
using PreviewInstant = PreviewClock::time_point;
using PreviewNow = PreviewInstant (*)();

// The window the overlays and captions are drawn in, and the frame around it.
struct OverlayGeometry {
  uint32_t window_width = 0;
  uint32_t window_height = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
  bool operator==(const OverlayGeometry&) const = default;
};

// The whole frame, or the plan's crop window scaled into the frame (halves
// rounded up, each side at least 1 and inside the frame).
OverlayGeometry framing_window(const PreviewOverlayPlan& plan, uint32_t frame_width,
                               uint32_t frame_height);

// The caption renderer with what it was built for.
struct CaptionRendering {
  AssRenderer renderer;
  OverlayGeometry geometry;
  CaptionStyle style;
  CaptionPlacement placement = CaptionPlacement::Bottom;
};

struct BurnInPause {
  std::optional<PreviewInstant> until;
  uint32_t slow_frames = 0;  // in a row
  uint32_t pauses = 0;       // so far in this state
};

struct PlacementMemo {
  std::optional<CaptionStyle> key;  // the style of the last face answer
  CaptionPlacement answer = CaptionPlacement::Bottom;
  std::optional<PreviewInstant> last_query;
  std::optional<CaptionPlacement> last_used;
};

struct OverlayState {
  std::optional<PreviewOverlayPlan> plan;
  std::optional<CaptionRendering> captions;
  bool burn_in_disabled = false;  // a renderer failed to start
  BurnInPause pause;
  PlacementMemo placement;
  std::optional<OverlayRenderSet> overlays;
  OverlayGeometry overlay_geometry;
  PreviewNow now = &PreviewClock::now;  // tests hand in their own clock
  AssOpener open = open_ass_renderer;   // and their own renderer start
  FrameBufferPool frames;               // the messages' buffers, used again frame after frame
};

// A fresh state for the plan, keeping the state's clock and renderer start;
// the old caption renderer and render set are released.
void install_overlay_plan(OverlayState& state, std::optional<PreviewOverlayPlan> plan);

// Whether there are overlays to draw in a frame of this size. An unchanged
// window reuses the render set; a set that cannot be built is reported on
// stderr and dropped, and the next frame tries again.
bool ensure_overlay_renderers(OverlayState& state, uint32_t frame_width, uint32_t frame_height);

// Whether captions are burnt into this frame: armed, not disabled, not
// paused, and a renderer for the window, style and placement. `programme` is
// what the face cache is asked about. A renderer that fails to start is
// reported on stderr and turns burn-in off for the state's life.
bool ensure_caption_burn_in(OverlayState& state, uint32_t frame_width, uint32_t frame_height,
                            const RenderPlan& programme);

// The captions at the frame's time into the window of the RGBA frame, timed
// against the budget.
void burn_captions_paced(OverlayState& state, std::span<uint8_t> pixels,
                         const Rational& frame_time);

struct PreviewFrame {
  FrameHeader header;
  FrameMessage message;
  size_t pixel_bytes = 0;
};

// The frame the seeker shows at programme time `time`, or none. NV12 frames
// go as decoded; RGBA frames get the overlays and the captions.
std::optional<PreviewFrame> render_pump_frame(FrameSeeker& seeker, OverlayState& state,
                                              const RenderPlan& plan, const Rational& time,
                                              uint64_t seq);

// The scrub worker's RGBA frame at `time` while a side thread decodes the
// plan's video overlays shown then, drawn over with a state of its own. None
// when there is no frame or `token` says a newer scrub superseded this one.
std::optional<PreviewFrame> render_scrub_frame(const RenderPlan& plan,
                                               const std::filesystem::path& source,
                                               const Rational& time, uint64_t seq,
                                               std::optional<uint64_t> seek_seq,
                                               const ScrubControl& token,
                                               const std::optional<PreviewOverlayPlan>& overlays);

// The edit's programme at `time` as a scrub frame without a supersede
// token; none when its render plan cannot be built.
std::optional<PreviewFrame> render_preview_frame_at(
    const EditModel& edit, const std::filesystem::path& source, const Rational& time, uint64_t seq,
    std::optional<uint64_t> seek_seq, const std::optional<PreviewOverlayPlan>& overlays);

}  // namespace vc
