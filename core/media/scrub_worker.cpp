/*
 * Runs scrub requests on a detached thread that owns a small cache of open seekers.
 * run_scrub_request starts the worker if needed, sends a request carrying its own reply channel
 * and blocks; run_scrub_worker receives it, serve finds or opens a seeker, and the reply goes
 * back. Only the worker touches the cache, so it needs no lock; the stats are the state it shares,
 * under their own mutex. If the request cannot be sent or no reply comes, the caller decodes the
 * frame itself.
 */
#include "core/media/scrub_worker.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "core/base/file_stamp.h"
#include "core/base/path_compare.h"
#include "core/base/thread_name.h"
#include "core/media/frame_at_time.h"
#include "core/media/frame_seeker.h"

namespace vc {

namespace {

// The options that pick a decoder: all but the scrub control.
bool same_decoder_options(const VideoDecodeOptions& a, const VideoDecodeOptions& b) {
  // An option that changes the decoded picture must be compared here, or a seeker opened with
  // other settings would answer.
  return a.crop_position == b.crop_position && a.max_width == b.max_width && a.size == b.size &&
         a.nv12 == b.nv12 && a.hw_decode == b.hw_decode &&
         a.fit_to_pixel_rate == b.fit_to_pixel_rate && a.scrub_path == b.scrub_path &&
         a.bt601_conversion == b.bt601_conversion;
}

struct CachedSeeker {
  std::filesystem::path path;
  std::optional<FileStamp> stamp;
  VideoDecodeOptions options;
  FrameSeeker seeker;
};

struct WorkerState {
  std::string name;
  size_t capacity;
  std::chrono::milliseconds idle_close;
  // Shared ownership, because the thread is detached and must not depend on the handle for its
  // stats.
  std::shared_ptr<std::mutex> stats_mutex;
  std::shared_ptr<ScrubWorkerStats> stats;
  std::vector<CachedSeeker> cache;  // oldest first

  void publish(bool opened) {
    std::lock_guard lock(*stats_mutex);
    if (opened) ++stats->decoders_opened;
    stats->cached.clear();
    for (const CachedSeeker& entry : cache) stats->cached.push_back(entry.path);
  }
};

// Being superseded or out of budget says nothing against the decoder, so it stays warm; after
// another error the next request opens a new one.
bool keeps_seeker(const ScrubReply& reply) {
  return reply || std::holds_alternative<ScrubSuperseded>(reply.error().cause) ||
         std::holds_alternative<ScrubBudgetExhausted>(reply.error().cause);
}

ScrubReply internal_failure(std::string_view what) {
  return std::unexpected(
      MediaError{FfmpegError{AVERROR_BUG, fmt::format("scrub worker failed: {}", what)}});
}

ScrubReply serve(WorkerState& state, ScrubRequest& request) {
  // Equal numbers go on: request 7 is dropped at 8, not at 7. This comes before any file access,
  // so stale requests cost little.
  if (request.options.scrub.supersede &&
      request.options.scrub.supersede->load() > request.options.scrub.request_sequence) {
    return std::unexpected(MediaError{ScrubSuperseded{}});
  }
  // Taken before opening: if the file changes in between, the stored stamp is the older one and
  // the next request misses the cache. Two absent stamps compare equal.
  const std::optional<FileStamp> stamp = read_file_stamp(request.path);
  auto cached = std::ranges::find_if(state.cache, [&](const CachedSeeker& entry) {
    return same_path(entry.path, request.path) && entry.stamp == stamp &&
           same_decoder_options(entry.options, request.options);
  });
  std::optional<CachedSeeker> entry;
  bool opened = false;
  if (cached != state.cache.end()) {
    // Taken out of the cache while in use, so a failed seek drops it simply by not putting it
    // back.
    entry = std::move(*cached);
    state.cache.erase(cached);
  } else {
    auto seeker = open_frame_seeker(request.path, request.options, false);
    if (!seeker) {
      fmt::print(stderr, "[{}] cannot open {}: {}\n", state.name, request.path.string(),
                 display_media_error(seeker.error()));
      state.publish(false);
      return std::unexpected(seeker.error());
    }
    entry = CachedSeeker{request.path, stamp, request.options, std::move(*seeker)};
    opened = true;
  }
  auto shown = scrub_seek(entry->seeker, request.plan, request.t, request.options.scrub);
  // A null frame pointer is a successful answer without a frame, not an error.
  ScrubReply reply =
      shown ? ScrubReply(*shown == nullptr ? std::nullopt : std::optional<ConvertedFrame>(**shown))
            : ScrubReply(std::unexpected(shown.error()));
  if (keeps_seeker(reply)) {
    state.cache.push_back(std::move(*entry));
    // The cache grows by one at most, so one removal is enough: with capacity 2, A and B cached
    // and C requested, B and C remain.
    if (state.cache.size() > state.capacity) state.cache.erase(state.cache.begin());
  }
  // Published before the reply is sent, so a caller that has its answer also finds this request in
  // the stats.
  state.publish(opened);
  return reply;
}

void run_scrub_worker(WorkerState state, Receiver<ScrubRequest> requests) {
  set_current_thread_name(state.name);
  for (;;) {
    Received<ScrubRequest> got = requests.recv_for(state.idle_close);
    if (got.status == RecvStatus::TimedOut) {
      // Only the decoders go; the thread stays and opens a new seeker for the next request.
      state.cache.clear();
      state.publish(false);
      continue;
    }
    if (got.status == RecvStatus::Closed) break;
    ScrubRequest& request = *got.value;
    ScrubReply reply;
    // An exception leaving a thread function would end the process, so it becomes an error reply,
    // and the cache is emptied because its state is no longer certain.
    try {
      reply = serve(state, request);
    } catch (const std::exception& e) {
      state.cache.clear();
      reply = internal_failure(e.what());
    } catch (...) {
      state.cache.clear();
      reply = internal_failure("unknown exception");
    }
    (void)request.reply.send(std::move(reply));
  }
  state.cache.clear();
  state.publish(false);
}

}  // namespace

ScrubWorkerStats ScrubWorkerHandle::stats_copy() const {
  std::lock_guard lock(*stats_mutex);
  return *stats;
}

ScrubWorkerHandle& storyline_scrub_worker() {
  static ScrubWorkerHandle handle{"storyline-scrub", 1};
  return handle;
}

ScrubWorkerHandle& video_card_scrub_worker() {
  static ScrubWorkerHandle handle{"video-card-scrub", 2};
  return handle;
}

void start_scrub_worker(ScrubWorkerHandle& handle) {
  std::lock_guard lock(handle.mutex);
  // Marked before the attempt, so a failed start is not tried again.
  if (std::exchange(handle.start_tried, true)) return;
  Channel<ScrubRequest> channel = make_channel<ScrubRequest>(std::nullopt);
  WorkerState state{handle.name,       std::max<size_t>(handle.capacity, 1),
                    handle.idle_close, handle.stats_mutex,
                    handle.stats,      {}};
  try {
    // Throws what a failed thread start would, to take the same path through the handler.
    if (handle.refuse_start) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    std::thread(run_scrub_worker, std::move(state), std::move(channel.receiver)).detach();
    // Stored only once the thread exists; after a failure it stays empty, which sends callers to
    // inline decoding.
    handle.requests = std::move(channel.sender);
  } catch (const std::exception& e) {
    fmt::print(stderr, "[{}] cannot start the scrub worker: {}\n", handle.name, e.what());
  }
}

ScrubReply run_scrub_request(ScrubWorkerHandle& handle, const RenderPlan& plan,
                             const std::filesystem::path& path, const Rational& t,
                             const VideoDecodeOptions& options) {
  Channel<ScrubReply> reply = make_channel<ScrubReply>(1);
  // Must come before the lock below, since it takes the same non-recursive mutex.
  start_scrub_worker(handle);
  bool sent = false;
  {
    // Held for the send only, not while waiting for the answer, so other callers can queue
    // requests meanwhile.
    std::lock_guard lock(handle.mutex);
    if (handle.requests) {
      sent = handle.requests->send(ScrubRequest{options, std::move(reply.sender), plan, path, t});
    }
  }
  if (sent) {
    // An error from the worker is also an answer and is returned as it is, without a second
    // decode.
    if (std::optional<ScrubReply> answer = reply.receiver.recv()) return std::move(*answer);
  }
  return decode_frames_at_times(path, plan, t, options);
}

}  // namespace vc
