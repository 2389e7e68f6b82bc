// Connected video clips: the per-clip card that answers which picture of its
// file is shown t ms into the clip (decoding on the caller's thread, or reading
// ahead on a "video-card" thread), their scrub frames through the
// "video-card-scrub" worker, and a scrub frame with its connected videos.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/base/channel.h"
#include "core/edit/ids.h"
#include "core/edit/render_plan.h"
#include "core/media/frame_at_time.h"
#include "core/media/frame_seeker.h"
#include "core/media/scrub_worker.h"

namespace vc {

inline constexpr size_t kVideoCardQueue = 8;

// The link of a card to its running decoder thread.
struct VideoCardLink {
  Receiver<TimedPicture> pictures;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<int64_t>> wanted_ms;
};

struct VideoCard {
  VideoDecodeOptions options;
  std::optional<FrameSeeker> seeker;  // synchronous mode
  bool waited_once = false;
  std::optional<VideoCardLink> link;
  std::filesystem::path path;
  RenderPlan plan;
  int64_t duration_ms = 0;
  std::optional<TimedPicture> current;
  std::optional<TimedPicture> pending;
  bool synchronous = true;
  bool failed = false;

  VideoCard() = default;
  VideoCard(VideoCard&&) = default;
  VideoCard& operator=(VideoCard&&) = default;
  ~VideoCard();  // stops its decoder thread
};

// Box sides rounded up to even, at least 2.
uint32_t even_side(uint64_t side);

VideoCard new_video_card(uint32_t width, uint32_t height, const std::filesystem::path& path,
                         const Rational& duration, bool synchronous);

// The picture shown t ms into the clip, or none; failures answer none.
std::optional<TimedPicture> video_card_frame_at(VideoCard& card, int64_t t_ms);

// A connected video item of a preview render.
struct ConnectedVideoItem {
  ConnectedClipId id;
  std::filesystem::path path;
  int64_t start_ms = 0;
  Rational duration;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size an item is scrubbed at: its pixel size fitted within the longest
// side (never enlarged), each side even and at least 2.
VideoSize scrub_frame_size(uint32_t width, uint32_t height, uint32_t longest_side);

// The item's picture at the scrub time, from the "video-card-scrub" worker.
std::optional<TimedPicture> video_card_scrub_frame(const ConnectedVideoItem& item, int64_t scrub_ms,
                                                   uint32_t longest_side,
                                                   const ScrubControl& control);

using OverlayFrames = std::unordered_map<ConnectedClipId, TimedPicture>;

struct ScrubFrames {
  ScrubReply main;
  OverlayFrames overlays;
};

// The main frame from "storyline-scrub" while a side thread gets the items'
// frames from "video-card-scrub" (longest side 1280); a failing side thread
// leaves the main frame alone and gives no overlays.
ScrubFrames decode_scrub_frame_and_overlays(const std::vector<ConnectedVideoItem>& items,
                                            int64_t scrub_ms, const ScrubControl& control,
                                            const std::filesystem::path& path,
                                            const RenderPlan& plan, const Rational& t,
                                            const VideoDecodeOptions& options);

}  // namespace vc
