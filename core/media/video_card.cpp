/*
 * Supplies the picture of a video clip at a given millisecond. For playback, a card either lets a
 * detached thread decode ahead into a channel, from which the caller takes the latest picture due,
 * or seeks on the caller's own thread. Scrubbing bypasses the card and sends single requests to
 * scrub workers, with the overlays decoded beside the main picture. Card and thread share the
 * channel, a stop flag and the wanted time; a card once marked failed gives no more pictures.
 */
#include "core/media/video_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>

#include "core/base/atomic_max.h"
#include "core/base/thread_name.h"

namespace vc {

namespace {

constexpr int64_t kCardStepMs = 16;
constexpr auto kFirstPictureWait = std::chrono::milliseconds(150);
constexpr uint32_t kOverlayLongestSide = 1280;

// One play step over the whole clip.
RenderPlan clip_plan(const Rational& duration) {
  return RenderPlan{{PlayStep{{}, TimeRange{{}, duration}}}, {}, duration, duration};
}

VideoDecodeOptions card_options(VideoSize size) {
  VideoDecodeOptions options;
  options.size = size;
  options.scrub_path = true;
  return options;
}

int64_t clamp_to_clip(int64_t t_ms, int64_t duration_ms) {
  // The last valid time is one millisecond before the end: in a clip of 2000 ms, 5000 becomes
  // 1999. The inner max keeps the upper bound from falling below 0 for an empty clip.
  return std::clamp<int64_t>(t_ms, 0, std::max<int64_t>(duration_ms - 1, 0));
}

// What the thread needs, copied or shared, so that it holds no reference to the card and can
// outlive it.
struct CardThread {
  VideoDecodeOptions options;
  Sender<TimedPicture> pictures;
  std::filesystem::path path;
  RenderPlan plan;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<int64_t>> wanted_ms;
  int64_t start_ms;
  int64_t end_ms;
};

void decode_ahead(CardThread& job) {
  auto seeker = open_frame_seeker(job.path, job.options, false);
  if (!seeker) {
    fmt::print(stderr, "[video card] cannot open {}\n", job.path.string());
    return;
  }
  std::optional<int64_t> last_sent;
  for (int64_t c = job.start_ms; c < job.end_ms;) {
    if (job.stop->load()) return;
    auto shown =
        seek_video_frame(*seeker, job.plan, rational_reduce(std::max<int64_t>(c, 0), 1000));
    if (!shown || *shown == nullptr) return;
    const int64_t m = whole_milliseconds((*shown)->output_time);
    // A 25 fps frame lasts 40 ms, so two or three steps of 16 ms land on it; its picture is sent
    // once.
    if (last_sent != m) {
      if (!job.pictures.send(share_frame_pixels(**shown))) return;
      last_sent = m;
    }
    // Jumps to the wanted time when playback has overtaken the decoder: from 100 with 500 wanted
    // it goes to 500, otherwise to 116. c grows either way, so the loop ends.
    c = std::max(c + kCardStepMs, job.wanted_ms->load());
  }
}

void video_card_decode_worker(CardThread job) {
  set_current_thread_name("video-card");
  // An exception leaving a thread's function would end the whole process.
  try {
    decode_ahead(job);
  } catch (...) {
    // The card sees its channel close and keeps its last picture.
  }
}

void stop_link(VideoCard& card) {
  // The thread is not joined; it sees the flag before its next seek, or stops when a send fails.
  if (card.link) card.link->stop->store(true);
  card.link.reset();
}

[[nodiscard]] bool start_card_thread(VideoCard& card, int64_t t_ms) {
  stop_link(card);
  // A picture left here after a step back would still be later than the time asked for and would
  // restart the thread on the next call. The new channel below keeps out pictures from the old
  // thread.
  card.current.reset();
  card.pending.reset();
  Channel<TimedPicture> channel = make_channel<TimedPicture>(kVideoCardQueue);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto wanted = std::make_shared<std::atomic<int64_t>>(t_ms);
  try {
    std::thread(video_card_decode_worker,
                CardThread{card.options, std::move(channel.sender), card.path, card.plan, stop,
                           wanted, t_ms, card.duration_ms})
        .detach();
  } catch (const std::exception& e) {
    fmt::print(stderr, "[video card] cannot start its decoder thread: {}\n", e.what());
    card.failed = true;
    return false;
  }
  card.link = VideoCardLink{std::move(channel.receiver), stop, wanted};
  card.waited_once = false;
  return true;
}

// Moves pictures at or before t from the channel into current; the first one
// after t stays pending.
void take_pictures(VideoCard& card, int64_t t_ms) {
  for (;;) {
    if (!card.pending) {
      Received<TimedPicture> got = card.link->pictures.recv_for(std::chrono::milliseconds(0));
      if (got.status != RecvStatus::Received) return;
      card.pending = std::move(got.value);
    }
    // With pictures at 0, 40 and 80 and t at 50, current ends at 40 and 80 waits here for a later
    // call.
    if (card.pending->time_ms > t_ms) return;
    card.current = std::move(card.pending);
    // A moved-from optional still counts as filled, so without the reset the loop would not fetch
    // again.
    card.pending.reset();
  }
}

std::optional<TimedPicture> threaded_frame_at(VideoCard& card, int64_t t_ms) {
  // The thread decodes forward only, so an earlier time needs a new one that starts there.
  const bool went_back = card.current && t_ms < card.current->time_ms;
  if ((!card.link || went_back) && !start_card_thread(card, t_ms)) return std::nullopt;
  raise_atomic_max(*card.link->wanted_ms, t_ms);
  take_pictures(card, t_ms);
  if (card.current) return card.current;
  // The caller waits once per started thread, for about 150 ms at most; later calls return at
  // once, with or without a picture.
  if (card.waited_once) return std::nullopt;
  card.waited_once = true;
  Received<TimedPicture> got = card.link->pictures.recv_for(kFirstPictureWait);
  if (got.status == RecvStatus::Received) {
    card.pending = std::move(got.value);
    take_pictures(card, t_ms);
  } else if (got.status == RecvStatus::Closed) {
    card.failed = true;
  }
  return card.current;
}

std::optional<TimedPicture> synchronous_frame_at(VideoCard& card, int64_t t_ms) {
  if (!card.seeker) {
    auto opened = open_frame_seeker(card.path, card.options, false);
    if (!opened) {
      fmt::print(stderr, "[video card] cannot open {}: {}\n", card.path.string(),
                 display_media_error(opened.error()));
      card.failed = true;
      return std::nullopt;
    }
    card.seeker = std::move(*opened);
  }
  auto shown = seek_video_frame(*card.seeker, card.plan, rational_reduce(t_ms, 1000));
  // Unlike a failed open, a failed seek does not mark the card, so the next call tries again.
  if (!shown || *shown == nullptr) return std::nullopt;
  const int64_t m = whole_milliseconds((*shown)->output_time);
  if (card.current && card.current->time_ms == m) return card.current;
  card.current = share_frame_pixels(**shown);
  return card.current;
}

}  // namespace

VideoCard::~VideoCard() {
  stop_link(*this);
}

uint32_t even_side(uint64_t side) {
  // The cap is even, so rounding an odd side up cannot overflow: 5 becomes 6, and 0 becomes 2.
  const uint64_t clamped = std::min<uint64_t>(std::max<uint64_t>(side, 2), UINT32_MAX - 1);
  return static_cast<uint32_t>(clamped + (clamped & 1));
}

VideoCard new_video_card(uint32_t width, uint32_t height, const std::filesystem::path& path,
                         const Rational& duration, bool synchronous) {
  VideoCard card;
  card.options = card_options(VideoSize{even_side(width), even_side(height)});
  card.path = path;
  card.plan = clip_plan(duration);
  card.duration_ms = whole_milliseconds(duration);
  card.synchronous = synchronous;
  return card;
}

std::optional<TimedPicture> video_card_frame_at(VideoCard& card, int64_t t_ms) {
  if (card.failed) return std::nullopt;
  const int64_t t = clamp_to_clip(t_ms, card.duration_ms);
  try {
    return card.synchronous ? synchronous_frame_at(card, t) : threaded_frame_at(card, t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

VideoSize scrub_frame_size(uint32_t width, uint32_t height, uint32_t longest_side) {
  const double w = std::max<uint32_t>(width, 1);
  const double h = std::max<uint32_t>(height, 1);
  // 3840 × 2160 with a longest side of 1280 gives a scale of 1/3 and so 1280 × 720. The bound of
  // 1.0 keeps smaller pictures from being enlarged.
  const double scale = std::min(longest_side / std::max(w, h), 1.0);
  const auto side = [&](double value) {
    return even_side(
        static_cast<uint64_t>(std::clamp(std::round(value * scale), 0.0, 4294967295.0)));
  };
  return {side(w), side(h)};
}

std::optional<TimedPicture> video_card_scrub_frame(const ConnectedVideoItem& item, int64_t scrub_ms,
                                                   uint32_t longest_side,
                                                   const ScrubControl& control) {
  const int64_t duration_ms = whole_milliseconds(item.duration);
  // For an item that starts at 3000, a scrub at 5000 asks for 2000 within its clip. A scrub
  // outside the clip gets its first or last millisecond.
  const int64_t t = clamp_to_clip(scrub_ms - item.start_ms, duration_ms);
  VideoDecodeOptions options =
      card_options(scrub_frame_size(item.width, item.height, longest_side));
  options.scrub = control;
  const ScrubReply reply = run_scrub_request(video_card_scrub_worker(), clip_plan(item.duration),
                                             item.path, rational_reduce(t, 1000), options);
  if (!reply || !*reply) return std::nullopt;
  return share_frame_pixels(**reply);
}

ScrubFrames decode_scrub_frame_and_overlays(const std::vector<ConnectedVideoItem>& items,
                                            int64_t scrub_ms, const ScrubControl& control,
                                            const std::filesystem::path& path,
                                            const RenderPlan& plan, const Rational& t,
                                            const VideoDecodeOptions& options) {
  // Declared before the thread, so that if the main request throws, the thread is joined while the
  // map still exists.
  OverlayFrames overlays;
  std::optional<std::jthread> side;
  if (!items.empty()) {
    side.emplace([&] {
      try {
        for (const ConnectedVideoItem& item : items) {
          if (auto picture = video_card_scrub_frame(item, scrub_ms, kOverlayLongestSide, control)) {
            overlays.insert_or_assign(item.id, std::move(*picture));
          }
        }
      } catch (...) {
        // Overlays gathered so far are thrown away, but the main picture is still returned.
        overlays.clear();
      }
    });
  }
  VideoDecodeOptions main_options = options;
  main_options.scrub = control;
  ScrubReply main = run_scrub_request(storyline_scrub_worker(), plan, path, t, main_options);
  // Joins the side thread; overlays must not be read before it has finished.
  side.reset();
  return ScrubFrames{std::move(main), std::move(overlays)};
}

}  // namespace vc
