/*
 * Imports overlay images and videos into the open project, points an existing asset at another
 * file, and lists assets with a description of their files. Import and relink each have three
 * steps: prepare checks the session and the path, a middle step reads and hashes the file without
 * the dispatcher, and commit fetches the session again and updates the project. Commit takes what
 * the middle step found, so the order is fixed. The one-shot functions run the three in a row, and
 * the operation handlers check the requested path before calling them.
 */
#include "core/ipc/connected_asset_ops.h"

#include <numeric>
#include <system_error>
#include <utility>

#include "core/base/regular_file.h"
#include "core/captions/overlay_image.h"
#include "core/hash/content_hash.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/internal/checked_path.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/media/media_probe.h"

namespace vc {

namespace {

// The first part names the step that failed and the second gives the cause or the path, as in
// "could not hash the overlay file: " followed by the hasher's message.
IpcError io_failure(std::string_view what, std::string_view detail) {
  return IpcError{IpcErrorCode::Io, std::string(what) + ": " + std::string(detail)};
}

IpcError unsupported(std::string message) {
  return IpcError{IpcErrorCode::UnsupportedFormat, std::move(message)};
}

// A file, folder or anything else at the path; a path that cannot be looked
// at counts as absent.
bool exists_at(const std::filesystem::path& path) {
  // The overload with an error code returns false on failure where the other would throw.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Shared by import and relink, which differ in the text they pass for a failure.
std::expected<std::string, IpcError> hash_file(const std::filesystem::path& path,
                                               std::string_view what,
                                               const std::function<void(float)>& progress) {
  ProgressPacer paced(progress);
  // The lambda borrows the pacer, a local that lives until hashing has returned, so the reference
  // stays valid for each report.
  auto hash = compute_content_hash(path, kContentHashChunkSize,
                                   [&paced](float fraction) { paced(fraction); });
  if (!hash) return std::unexpected(io_failure(what, hash.error().message));
  return std::move(*hash);
}

// Lets the one-shot forms use the same reading functions without reporting progress.
void no_progress(float) {}

}  // namespace

// ---- Import -----------------------------------------------------------------------

std::expected<void, IpcError> prepare_asset_import(Dispatcher& dispatcher,
                                                   const std::filesystem::path& path) {
  // The session is tested but not kept; commit_asset_import fetches it again, so the reading step
  // in between holds no reference to it.
  if (auto session = require_open_project(dispatcher); !session) {
    return std::unexpected(std::move(session.error()));
  }
  // Presence is all that is asked here, so a folder passes; whether the file can serve as an
  // overlay is settled in read_overlay_asset.
  if (!exists_at(path))
    return std::unexpected(io_failure("the overlay file does not exist", display_path(path)));
  return {};
}

std::expected<VideoOverlayProbe, IpcError> probe_video_overlay(const std::filesystem::path& path) {
  // The container is checked before the file is opened as media, so an unsupported one gets its
  // own error and not a probe failure.
  if (auto kind = supported_container(path.native()); !kind) {
    return std::unexpected(std::move(kind.error()));
  }
  auto probe = open_media_input(path);
  if (!probe) return std::unexpected(IpcError{IpcErrorCode::MediaProbeFailed, probe.error().text});
  if (!probe->has_video)
    return std::unexpected(unsupported("a video overlay needs a video stream"));
  // A missing duration, zero and a negative one are refused alike, so the fraction built below is
  // always above zero.
  if (!probe->duration_micros || *probe->duration_micros <= 0) {
    return std::unexpected(unsupported("the video reports no duration"));
  }
  // An unreported width or height becomes 0, which read_overlay_asset then refuses. The duration
  // turns from microseconds into exact seconds: 2,500,000 over 1,000,000 is two and a half.
  return VideoOverlayProbe{probe->width.value_or(0), probe->height.value_or(0),
                           rational_reduce(*probe->duration_micros, 1'000'000)};
}

std::expected<NewConnectedAsset, IpcError> read_overlay_asset(
    const std::filesystem::path& path, AssetKind kind, const std::function<void(float)>& progress) {
  // Has to come before anything opens the file, since opening something like a named pipe can
  // block.
  if (auto refused = special_file_refusal(path)) {
    return std::unexpected(io_failure("could not read the overlay file", refused->message));
  }
  std::error_code error;
  const uintmax_t byte_len = std::filesystem::file_size(path, error);
  // On failure file_size returns the largest uintmax_t, so the error must be tested before the
  // length is used.
  if (error) return std::unexpected(io_failure("could not read the overlay file", error.message()));

  NewConnectedAsset asset;
  asset.byte_len = static_cast<int64_t>(byte_len);
  // The caller's word decides the kind; nothing here detects it. A still image passed as Video
  // goes through the video probe and has to satisfy its rules.
  asset.is_video = kind == AssetKind::Video;
  if (kind == AssetKind::Image) {
    // The header supplies the size and the format, and the data check then reads the file as that
    // format. A file with a readable header but damaged image data is therefore still refused.
    auto header = read_overlay_image_header(path);
    if (!header) return std::unexpected(to_ipc_error(header.error()));
    if (auto decoded = check_overlay_image_data(path, header->format); !decoded) {
      return std::unexpected(to_ipc_error(decoded.error()));
    }
    asset.width = header->width;
    asset.height = header->height;
  } else {
    auto video = probe_video_overlay(path);
    if (!video) return std::unexpected(std::move(video.error()));
    asset.width = video->width;
    asset.height = video->height;
    // Set for a video alone; an image keeps the default duration of NewConnectedAsset.
    asset.duration = video->duration;
  }
  // Covers both kinds, and one zero side is enough: 1920 by 0 is refused, as is a video whose
  // probe gave no height.
  if (asset.width == 0 || asset.height == 0) {
    return std::unexpected(unsupported("the overlay file has no picture"));
  }
  // Hashing comes last because it reads the whole file. One that fails an earlier check costs no
  // hashing and reports no progress.
  auto hash = hash_file(path, "could not hash the overlay file", progress);
  if (!hash) return std::unexpected(std::move(hash.error()));
  asset.content_hash = std::move(*hash);
  return asset;
}

std::expected<replies::ConnectedAssetImported, IpcError> commit_asset_import(
    Dispatcher& dispatcher, const std::filesystem::path& path, const NewConnectedAsset& asset) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  // Storage assigns the id, and the view is built from it, so the reply shows the row as stored
  // and not the values passed in.
  auto asset_id = import_connected_asset_row(project, path, asset);
  if (!asset_id) return std::unexpected(to_ipc_error(asset_id.error()));
  auto view = build_asset_view(project, *asset_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return replies::ConnectedAssetImported{std::move(*view)};
}

// ---- Relink -----------------------------------------------------------------------

std::expected<void, IpcError> prepare_asset_relink(Dispatcher& dispatcher, int64_t asset_id,
                                                   const std::filesystem::path& candidate) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  // Looked up just to see that the id exists, so an unknown asset is refused before a candidate
  // file is hashed.
  if (auto asset = get_connected_asset((*session)->project, asset_id); !asset) {
    return std::unexpected(to_ipc_error(asset.error()));
  }
  if (!exists_at(candidate)) {
    return std::unexpected(
        io_failure("the relink candidate does not exist", display_path(candidate)));
  }
  return {};
}

// Compares nothing: the hash is handed on to commit_asset_relink, which passes it to the project
// with the new path.
std::expected<std::string, IpcError> hash_relink_candidate(
    const std::filesystem::path& candidate, const std::function<void(float)>& progress) {
  return hash_file(candidate, "could not hash the relink candidate", progress);
}

std::expected<replies::ConnectedAssetRelinked, IpcError> commit_asset_relink(
    Dispatcher& dispatcher, int64_t asset_id, const std::filesystem::path& candidate,
    const std::string& candidate_hash) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  // The id, path and hash go to the project in one call. If it refuses them, its error is returned
  // and no view is built.
  if (auto updated = update_connected_asset_path(project, asset_id, candidate, candidate_hash);
      !updated) {
    return std::unexpected(to_ipc_error(updated.error()));
  }
  auto view = build_asset_view(project, asset_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return replies::ConnectedAssetRelinked{std::move(*view)};
}

// ---- Views ------------------------------------------------------------------------

std::expected<AssetView, IpcError> build_asset_view(Project& project, int64_t asset_id) {
  // Reads the row anew, so a view made straight after an import or a relink carries the path just
  // stored.
  auto asset = get_connected_asset(project, asset_id);
  if (!asset) return std::unexpected(to_ipc_error(asset.error()));
  return describe_connected_asset_file(*asset, resolve_stored_media_path(project, *asset));
}

std::expected<replies::ConnectedAssets, IpcError> list_connected_assets(Dispatcher& dispatcher) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  auto assets = query_connected_assets(project);
  if (!assets) return std::unexpected(to_ipc_error(assets.error()));
  replies::ConnectedAssets reply;
  reply.assets.reserve(assets->size());
  // Describing a file gives a plain view with no error to return, so one asset's file cannot fail
  // the whole list. A project without assets gives an empty reply.
  for (const ConnectedAsset& asset : *assets) {
    reply.assets.push_back(
        describe_connected_asset_file(asset, resolve_stored_media_path(project, asset)));
  }
  return reply;
}

// ---- One-shot forms and rows ------------------------------------------------------

std::expected<replies::ConnectedAssetImported, IpcError> import_connected_asset_one_shot(
    Dispatcher& dispatcher, const std::filesystem::path& path, AssetKind kind) {
  // An absent project or file is reported before any reading starts, and the project gains a row
  // only after the file has passed its checks.
  if (auto prepared = prepare_asset_import(dispatcher, path); !prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  auto asset = read_overlay_asset(path, kind, no_progress);
  if (!asset) return std::unexpected(std::move(asset.error()));
  return commit_asset_import(dispatcher, path, *asset);
}

std::expected<replies::ConnectedAssetRelinked, IpcError> relink_connected_asset_one_shot(
    Dispatcher& dispatcher, int64_t asset_id, const std::filesystem::path& candidate) {
  // An unknown asset or an absent candidate ends the relink before the hash, the step that grows
  // with file size.
  if (auto prepared = prepare_asset_relink(dispatcher, asset_id, candidate); !prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  auto hash = hash_relink_candidate(candidate, no_progress);
  if (!hash) return std::unexpected(std::move(hash.error()));
  return commit_asset_relink(dispatcher, asset_id, candidate, *hash);
}

ReplyOutcome import_connected_asset_op(OpContext& context, ops::ImportConnectedAsset& op) {
  // The path is checked before the session, so a request with a bad path gets the path's error
  // even when no project is open.
  auto path = checked_path(op.path);
  if (!path) return std::unexpected(std::move(path.error()));
  return reply_outcome(import_connected_asset_one_shot(context.dispatcher, *path, op.kind));
}

ReplyOutcome relink_connected_asset_op(OpContext& context, ops::RelinkConnectedAsset& op) {
  // The same order as for import: a bad path is reported ahead of an unknown asset id.
  auto path = checked_path(op.path);
  if (!path) return std::unexpected(std::move(path.error()));
  return reply_outcome(relink_connected_asset_one_shot(context.dispatcher, op.asset, *path));
}

ReplyOutcome get_connected_assets_op(OpContext& context, ops::GetConnectedAssets&) {
  return reply_outcome(list_connected_assets(context.dispatcher));
}

}  // namespace vc
