// The connected-asset operations: import an image or video file as an asset,
// relink an asset to a moved copy of its file, and list the assets.
//
// Import and relink are long operations (import_ops.h): the file is read,
// probed and hashed between a prepare and a commit, each commit checking the
// open project again so that an asset always lands in the project open at
// commit time.
//
//   importConnectedAsset  prepare_asset_import | read_overlay_asset     | commit_asset_import
//   relinkConnectedAsset  prepare_asset_relink | hash_relink_candidate  | commit_asset_relink
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/project/connected_assets.h"

namespace vc {

class Dispatcher;

// The size and length of a video overlay.
struct VideoOverlayProbe {
  uint32_t width = 0;  // displayed; 0 when unknown
  uint32_t height = 0;
  Rational duration;  // seconds, reduced
};

// Prepare: an open project, then an existing file.
[[nodiscard]] std::expected<void, IpcError> prepare_asset_import(Dispatcher& dispatcher,
                                                                 const std::filesystem::path& path);

// A supported container with a video stream and a positive duration.
[[nodiscard]] std::expected<VideoOverlayProbe, IpcError> probe_video_overlay(
    const std::filesystem::path& path);

// Job: the file's length, its picture size (PNG or JPEG header, or the video
// probe) and its content hash, progress paced at 0.01 (none: pass a no-op).
[[nodiscard]] std::expected<NewConnectedAsset, IpcError> read_overlay_asset(
    const std::filesystem::path& path, AssetKind kind, const std::function<void(float)>& progress);

// Commit: recorded in the project open now; the same content only moves.
[[nodiscard]] std::expected<replies::ConnectedAssetImported, IpcError> commit_asset_import(
    Dispatcher& dispatcher, const std::filesystem::path& path, const NewConnectedAsset& asset);

// Prepare: an open project, a known asset, then an existing candidate.
[[nodiscard]] std::expected<void, IpcError> prepare_asset_relink(
    Dispatcher& dispatcher, int64_t asset_id, const std::filesystem::path& candidate);

// Job: the candidate's content hash.
[[nodiscard]] std::expected<std::string, IpcError> hash_relink_candidate(
    const std::filesystem::path& candidate, const std::function<void(float)>& progress);

// Commit: relink_hash_mismatch when the candidate holds other content.
[[nodiscard]] std::expected<replies::ConnectedAssetRelinked, IpcError> commit_asset_relink(
    Dispatcher& dispatcher, int64_t asset_id, const std::filesystem::path& candidate,
    const std::string& candidate_hash);

// The asset as the front-end sees it, its file's state included.
[[nodiscard]] std::expected<AssetView, IpcError> build_asset_view(Project& project,
                                                                  int64_t asset_id);

// Every asset in id order.
[[nodiscard]] std::expected<replies::ConnectedAssets, IpcError> list_connected_assets(
    Dispatcher& dispatcher);

// The dispatcher's forms: the three steps in one call, without progress.
[[nodiscard]] std::expected<replies::ConnectedAssetImported, IpcError>
import_connected_asset_one_shot(Dispatcher& dispatcher, const std::filesystem::path& path,
                                AssetKind kind);
[[nodiscard]] std::expected<replies::ConnectedAssetRelinked, IpcError>
relink_connected_asset_one_shot(Dispatcher& dispatcher, int64_t asset_id,
                                const std::filesystem::path& candidate);

ReplyOutcome import_connected_asset_op(OpContext& context, ops::ImportConnectedAsset& op);
ReplyOutcome relink_connected_asset_op(OpContext& context, ops::RelinkConnectedAsset& op);
ReplyOutcome get_connected_assets_op(OpContext& context, ops::GetConnectedAssets& op);

}  // namespace vc
