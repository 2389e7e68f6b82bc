// The image and video files that connected clips show: one `connected_assets`
// row per distinct file content (its BLAKE3 hash), the file kept where it is
// and named by a stored path. Commands name an asset by its id under "asset";
// rows nothing names any more go with the undo log's asset collection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/project/asset_kind.h"
#include "core/project/asset_view.h"
#include "core/project/project.h"
#include "core/project/project_error.h"
#include "core/time/rational.h"

namespace vc {

// A row as checked.
struct ConnectedAsset {
  std::optional<Rational> duration;  // both duration columns set
  std::string rel_path;              // the stored path
  std::string content_hash;
  int64_t asset_id = 0;
  uint64_t byte_len = 0;  // the file's size at import
  uint32_t width = 0;     // pixels
  uint32_t height = 0;
  AssetKind kind = AssetKind::Image;
  bool operator==(const ConnectedAsset&) const = default;
};

// A row as stored, columns in the order the readers select them.
struct ConnectedAssetRow {
  int64_t asset_id = 0;
  std::string kind;
  std::string rel_path;
  std::string content_hash;
  int64_t byte_len = 0;
  int64_t width = 0;
  int64_t height = 0;
  std::optional<int64_t> duration_num;
  std::optional<int64_t> duration_den;
};

// What an import stores besides the path; the caller hashed and probed the file.
struct NewConnectedAsset {
  std::optional<Rational> duration;
  std::string content_hash;
  int64_t byte_len = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool is_video = false;
};

struct ResolvedAssetPath {
  std::filesystem::path path;
  bool missing = false;
  bool operator==(const ResolvedAssetPath&) const = default;
};

// Corrupt for a duration that is no time or a kind other than "image" or
// "video"; a negative size reads as 0.
[[nodiscard]] std::expected<ConnectedAsset, ProjectError> check_connected_asset_row(
    const ConnectedAssetRow& row);

// Every asset by id; one row that does not check fails the list.
[[nodiscard]] std::expected<std::vector<ConnectedAsset>, ProjectError> query_connected_assets(
    Project& project);
// UnknownAsset when there is no such row.
[[nodiscard]] std::expected<ConnectedAsset, ProjectError> get_connected_asset(Project& project,
                                                                              int64_t asset_id);

// The stored form of the file for this project; UnrelatablePath when the file
// does not resolve.
[[nodiscard]] std::expected<std::string, ProjectError> connected_asset_stored_path(
    Project& project, const std::filesystem::path& file);

// The id of the row now holding the file. Content already recorded keeps its
// row, kind, size and duration and only moves to the new place.
[[nodiscard]] std::expected<int64_t, ProjectError> import_connected_asset_row(
    Project& project, const std::filesystem::path& file, const NewConnectedAsset& asset);

// Relinks the asset to a file of the same content that moved.
[[nodiscard]] std::expected<ConnectedAsset, ProjectError> update_connected_asset_path(
    Project& project, int64_t asset_id, const std::filesystem::path& candidate,
    const std::string& candidate_hash);

// Missing when the file cannot be read, is not a regular file, or has another
// length than at import. Never fails.
ResolvedAssetPath resolve_stored_media_path(Project& project, const ConnectedAsset& asset);

AssetView describe_connected_asset_file(const ConnectedAsset& asset,
                                        const ResolvedAssetPath& resolved);

// The connected-asset list's entry of a stored asset: its file resolved
// against the project's folder, marked missing rather than left out.
AssetView connected_asset_list_entry(Project& project, const ConnectedAsset& asset);

}  // namespace vc
