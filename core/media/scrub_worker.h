// The scrub workers: long-lived threads that keep warm frame seekers between
// scrub requests, answer one request at a time, drop requests a newer one has
// made pointless, and close their decoders after a while without requests.
// A caller that cannot reach its worker decodes inline.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/channel.h"
#include "core/edit/render_plan.h"
#include "core/media/frame_conversion.h"
#include "core/media/media_error.h"
#include "core/media/video_decoder.h"

namespace vc {

using ScrubReply = std::expected<std::optional<ConvertedFrame>, MediaError>;

struct ScrubRequest {
  VideoDecodeOptions options;
  Sender<ScrubReply> reply;
  RenderPlan plan;
  std::filesystem::path path;
  Rational t;
};

// What a worker has done, for its owners to watch.
struct ScrubWorkerStats {
  uint64_t decoders_opened = 0;
  std::vector<std::filesystem::path> cached;  // oldest first
};

struct ScrubWorkerHandle {
  ScrubWorkerHandle(std::string worker_name, size_t decoders)
      : name(std::move(worker_name)), capacity(decoders) {}

  std::string name;
  size_t capacity = 1;
  std::chrono::milliseconds idle_close{30'000};
  bool refuse_start = false;  // a test seam: the thread cannot be started

  std::mutex mutex;
  bool start_tried = false;
  std::optional<Sender<ScrubRequest>> requests;  // none: not started, or unavailable
  std::shared_ptr<std::mutex> stats_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<ScrubWorkerStats> stats = std::make_shared<ScrubWorkerStats>();

  ScrubWorkerStats stats_copy() const;
};

// The two workers of the process: "storyline-scrub" (one warm decoder) for the
// main preview frame, "video-card-scrub" (two) for connected video clips.
ScrubWorkerHandle& storyline_scrub_worker();
ScrubWorkerHandle& video_card_scrub_worker();

// The frame shown at t of the plan, from the handle's worker, or decoded
// inline when the worker cannot be reached. Blocks until the answer.
ScrubReply run_scrub_request(ScrubWorkerHandle& handle, const RenderPlan& plan,
                             const std::filesystem::path& path, const Rational& t,
                             const VideoDecodeOptions& options);

// Starts the handle's worker thread once; a failure is printed once and makes
// the worker unavailable for the rest of the process.
void start_scrub_worker(ScrubWorkerHandle& handle);

}  // namespace vc
