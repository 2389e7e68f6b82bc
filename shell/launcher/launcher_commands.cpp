/*
 * Runs the launcher's list, its card frames and the source thumbnails as task-pool commands. Each
 * handler passes on its request number before the real work, so that work of an earlier call can
 * find out that it is outdated. The work then runs inside answer_or_storage, which turns an
 * escaping exception into a JSON rejection. launcher_list answers first and leaves its peeks to a
 * step queued behind the answer, while the two picture commands reply with packed bytes.
 */
#include "shell/launcher/launcher_commands.h"

#include <fmt/format.h>

#include <any>
#include <exception>
#include <span>
#include <utility>

#include "core/base/atomic_max.h"
#include "core/ipc/event.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/ipc_error_json.h"
#include "core/ipc/request.h"
#include "core/media/launcher_frames.h"
#include "core/media/thumbnails.h"
#include "core/project/launcher_list.h"
#include "shell/app/shared_states.h"
#include "shell/launcher/launcher_inputs.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/plugins/store.h"

namespace vc::launcher {

namespace {

using commands::arg;
using commands::CommandCall;

host::InvokeAnswer ipc_rejection(const IpcError& error) {
  return host::JsonRejection{to_json_text(error)};
}

// The body's answer; an exception leaving it is the storage error
// "<command> task failed: <what>".
template <class Body>
host::InvokeAnswer answer_or_storage(std::string_view command, Body body) {
  // Rejections that the body returns pass through unchanged; this catch is for exceptions. A
  // poisoned dispatcher mutex, for one, comes out of thumbnails as "thumbnails task failed:
  // dispatcher mutex poisoned".
  try {
    return body();
  } catch (const std::exception& error) {
    return ipc_rejection(
        {IpcErrorCode::Storage, fmt::format("{} task failed: {}", command, error.what())});
  }
}

// Starts at 0, so a first request numbered 0 is not below the newest.
std::shared_ptr<std::atomic<uint64_t>> new_counter() {
  return std::make_shared<std::atomic<uint64_t>>(0);
}

// Pairs the live counter, not its present value, with the caller's number, so that a newer request
// arriving during the work can be noticed.
ThumbnailSupersede supersede_by(const std::shared_ptr<std::atomic<uint64_t>>& counter,
                                uint64_t sequence) {
  return ThumbnailSupersede{counter, sequence};
}

void emit_peek(const host::AppHandle& app, uint64_t request_id, const std::string& path,
               const LauncherPeekResult& result) {
  (void)app.emit("core://event",
                 event_text(EngineEvent{make_launcher_peek_event(request_id, path, result)}));
}

host::InvokeAnswer launcher_list(const CommandCall& call) {
  const uint64_t request_id = call.args.get<uint64_t>(0);
  // Noted before the inputs are gathered, so the peeks of an older list can stop while this one is
  // still being collected.
  note_launcher_list_request(request_id);
  return answer_or_storage("launcher_list", [&]() -> host::InvokeAnswer {
    // The request is merely carried through LauncherInputs and not read here, so an empty Value is
    // enough.
    auto inputs = collect_launcher_inputs(shell::shared_state<host::Stores>(call.app), Value());
    if (!inputs) return ipc_rejection(inputs.error());
    // The paths are copied out because the entries themselves are moved into the reply below.
    std::vector<std::string> paths;
    for (const LauncherEntry& entry : inputs->projects) paths.push_back(entry.path);
    // The peeks run after the answer and are not awaited; a newer list stops them.
    call.after_answer.push_back([app = call.app, request_id, paths = std::move(paths)] {
      // Works on captured copies of the handle, the id and the paths, since launcher_list has
      // returned by the time this runs.
      run_launcher_peek_pool(
          request_id, paths,
          [&app](uint64_t id, const std::string& path, const LauncherPeekResult& result) {
            emit_peek(app, id, path, result);
          });
    });
    return commands::json_answer(
        LauncherList{request_id, std::move(inputs->library), std::move(inputs->projects)});
  });
}

// "frames", read as the engine reads a launcher_frames invoke.
std::expected<std::any, std::string> read_frames(const Value& args, std::string_view command,
                                                 std::string_view key) {
  if (host::is_bytes_payload(args))
    return std::unexpected(host::bytes_payload_refusal(command, key));
  auto frames = decode_launcher_frames_invoke(args);
  if (!frames) return std::unexpected(std::move(frames.error()));
  // The any has to hold the very type that launcher_frames asks for with
  // get<std::vector<LauncherFrameRef>>(0).
  return std::any(std::move(*frames));
}

host::InvokeAnswer launcher_frames(const CommandCall& call) {
  const auto& requests = call.args.get<std::vector<LauncherFrameRef>>(0);
  const uint64_t sequence = call.args.get<uint64_t>(1);
  // Raised before the cache folder is looked up, so even a call rejected below outdates earlier
  // ones. With the counter at 7, a sequence of 6 leaves it at 7.
  raise_atomic_max(*latest_launcher_frames_seq(), sequence);
  auto cache_dir = app_cache_dir(call.app);
  if (!cache_dir) {
    return ipc_rejection(
        {IpcErrorCode::Io, fmt::format("no cache directory: {}", cache_dir.error())});
  }
  return answer_or_storage("launcher_frames", [&]() -> host::InvokeAnswer {
    const LauncherFrameCache cache{*cache_dir / kLauncherCacheFolder, kLauncherFrameCacheBytes};
    const auto frames =
        extract_launcher_frames(requests, cache, failed_launcher_frame_keys(),
                                supersede_by(latest_launcher_frames_seq(), sequence));
    // The requests are packed together with the frames, because a request without a picture still
    // gets its tile, with len 0.
    return host::RawReply{pack_launcher_frame_tiles(requests, frames)};
  });
}

host::InvokeAnswer thumbnails(const CommandCall& call) {
  const int64_t source_id = call.args.get<int64_t>(0);
  const auto& times = call.args.get<std::vector<int64_t>>(1);
  const uint32_t height = call.args.get<uint32_t>(2);  // clamped by the media layer
  const int64_t snap = call.args.get<int64_t>(3);
  const uint64_t sequence = call.args.get<uint64_t>(4);
  raise_atomic_max(*latest_thumbnails_seq(), sequence);
  return answer_or_storage("thumbnails", [&]() -> host::InvokeAnswer {
    // The dispatcher lock is already released when this returns, so the slow rendering below does
    // not hold up other users of the dispatcher.
    auto path = thumbnail_source_path(call.app, source_id);
    if (!path) return ipc_rejection(path.error());
    return host::RawReply{render_thumbnail_tiles(*path, times, height, snap,
                                                 supersede_by(latest_thumbnails_seq(), sequence))};
  });
}

constexpr auto kPool = commands::RunMode::TaskPool;

}  // namespace

const std::shared_ptr<std::atomic<uint64_t>>& latest_launcher_frames_seq() {
  // A function-local static is set up once even if several pool threads arrive together. This
  // counter is separate from the thumbnails' one, so the two commands do not outdate each other.
  static const std::shared_ptr<std::atomic<uint64_t>> counter = new_counter();
  return counter;
}

const std::shared_ptr<std::atomic<uint64_t>>& latest_thumbnails_seq() {
  static const std::shared_ptr<std::atomic<uint64_t>> counter = new_counter();
  return counter;
}

std::expected<std::filesystem::path, std::string> app_cache_dir(const host::AppHandle& app) {
  const std::shared_ptr<host::AppFolders> folders = app.state<host::AppFolders>();
  if (!folders || folders->cache.empty()) {
    return std::unexpected(std::string("the application's cache folder is not known"));
  }
  return folders->cache;
}

std::expected<std::filesystem::path, IpcError> thumbnail_source_path(const host::AppHandle& app,
                                                                     int64_t source_id) {
  auto held = observe::lock_dispatcher_quiet(shell::dispatcher_mutex(app), kThumbnailsHolder);
  // The result is kept in a local so that it outlives the lock, which is given back on failure as
  // well as on success.
  auto path = resolve_source_media(*held, SourceId{source_id});
  observe::release_dispatcher_lock(std::move(held));
  return path;
}

std::vector<commands::ShellCommand> launcher_commands() {
  // The position of each argument here is the index its handler passes to args.get, and the types
  // must agree too: reqSeq is 1 for launcher_frames but 4 for thumbnails.
  return {
      {"launcher_list", {arg<uint64_t>("requestId")}, kPool, &launcher_list},
      {"launcher_frames",
       {{"frames", &read_frames}, arg<uint64_t>("reqSeq")},
       kPool,
       &launcher_frames},
      {"thumbnails",
       {arg<int64_t>("sourceId"), arg<std::vector<int64_t>>("timesMicros"),
        arg<uint32_t>("heightPx"), arg<int64_t>("snapMicros"), arg<uint64_t>("reqSeq")},
       kPool,
       &thumbnails},
  };
}

}  // namespace vc::launcher
