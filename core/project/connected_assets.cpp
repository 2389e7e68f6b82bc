/*
 * Keeps a project's connected_assets table and matches its rows to files on disk. Whole rows pass
 * through two steps, read_row copying the raw columns and check_connected_asset_row turning them
 * into typed values or a corruption error. Import and relink turn the file into a stored path
 * before they write, so a path that cannot be stored leaves the table as it was. Resolving goes
 * the other way, from stored path to disk, and reports trouble as a missing flag instead of an
 * error.
 */
#include "core/project/connected_assets.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "core/project/sqlite.h"
#include "core/project/stored_path.h"

namespace vc {

namespace fs = std::filesystem;

namespace {

// Both full selects share this list so that the column numbers 0 to 8 in read_row fit either of
// them.
#define VC_ASSET_COLUMNS \
  "asset_id, kind, rel_path, content_hash, byte_len, width, height, duration_num, duration_den"
constexpr std::string_view kAllAssets =
    "SELECT " VC_ASSET_COLUMNS " FROM connected_assets ORDER BY asset_id";
constexpr std::string_view kOneAsset =
    "SELECT " VC_ASSET_COLUMNS " FROM connected_assets WHERE asset_id = ?1";
#undef VC_ASSET_COLUMNS
constexpr std::string_view kAssetByHash =
    "SELECT asset_id FROM connected_assets WHERE content_hash = ?1";
constexpr std::string_view kMoveAsset =
    "UPDATE connected_assets SET rel_path = ?1 WHERE asset_id = ?2";
constexpr std::string_view kInsertAsset =
    "INSERT INTO connected_assets (kind, rel_path, content_hash, byte_len, width, height, "
    "duration_num, duration_den) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Keeps SQL NULL apart from a stored 0, which the duration check treats quite differently: NULL
// means no duration, a 0 denominator is corruption.
std::optional<int64_t> optional_int(const SqliteStatement& statement, int index) {
  if (statement.column_is_null(index)) return std::nullopt;
  return statement.column_int64(index);
}

// The braces fill ConnectedAssetRow by position, so the column list, these indexes and the
// struct's members must change together. Text is copied into strings, so the row stays usable
// after the statement steps on.
ConnectedAssetRow read_row(const SqliteStatement& statement) {
  return {statement.column_int64(0),
          std::string(statement.column_text(1)),
          std::string(statement.column_text(2)),
          std::string(statement.column_text(3)),
          statement.column_int64(4),
          statement.column_int64(5),
          statement.column_int64(6),
          optional_int(statement, 7),
          optional_int(statement, 8)};
}

// Clamps into the range of the unsigned type instead of wrapping. For uint32_t, 5000000000 becomes
// 4294967295; for uint64_t the upper bound cannot be reached from an int64_t.
template <class Unsigned>
Unsigned non_negative(int64_t value) {
  // Has to come before the cast, which would turn -1 into the largest uint64_t and so clamp to the
  // maximum instead of 0.
  if (value < 0) return 0;
  return static_cast<Unsigned>(
      std::min<uint64_t>(static_cast<uint64_t>(value), std::numeric_limits<Unsigned>::max()));
}

// Changes rel_path alone. An UPDATE that matches no row is no error in SQLite, so both callers
// find the row before they call this.
std::expected<void, ProjectError> move_asset(Project& project, int64_t asset_id,
                                             std::string_view stored) {
  auto statement = project.connection().prepare_cached(kMoveAsset);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, stored); !bound) return std::unexpected(bound.error());
  if (auto bound = statement->bind(2, asset_id); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  return {};
}

// Has three outcomes: a database error, a value holding an empty optional when no row has the
// hash, and a value holding the id.
std::expected<std::optional<int64_t>, ProjectError> asset_with_hash(Project& project,
                                                                    std::string_view hash) {
  auto statement = project.connection().prepare_cached(kAssetByHash);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, hash); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return statement->column_int64(0);
}

// Stores the asset as a new row and returns its id. The INSERT names no asset_id, so the database
// assigns it.
std::expected<int64_t, ProjectError> insert_asset(Project& project, std::string_view stored,
                                                  const NewConnectedAsset& asset) {
  SqliteConnection& connection = project.connection();
  auto statement = connection.prepare_cached(kInsertAsset);
  if (!statement) return std::unexpected(statement.error());
  // Set together or not at all, so an asset without a duration stores NULL in both columns.
  std::optional<int64_t> num;
  std::optional<int64_t> den;
  if (asset.duration) {
    num = asset.duration->num;
    den = asset.duration->den;
  }
  // All eight binds run before the loop looks at the first result. A failure does not stop the
  // later binds, but the row is not written and the first failure in parameter order is returned.
  for (auto bound :
       {statement->bind(1, asset.is_video ? "video" : "image"), statement->bind(2, stored),
        statement->bind(3, asset.content_hash), statement->bind(4, asset.byte_len),
        statement->bind(5, int64_t{asset.width}), statement->bind(6, int64_t{asset.height}),
        statement->bind(7, num), statement->bind(8, den)}) {
    if (!bound) return std::unexpected(bound.error());
  }
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  // Must be read before another insert on this connection, which would replace the value.
  return sqlite3_last_insert_rowid(connection.handle());
}

}  // namespace

std::expected<ConnectedAsset, ProjectError> check_connected_asset_row(
    const ConnectedAssetRow& row) {
  ConnectedAsset asset;
  // A half-set pair counts as no duration: 5 with a NULL denominator is accepted and leaves the
  // duration empty. Because this check comes first, a row with both a bad duration and a bad kind
  // reports the duration.
  if (row.duration_num && row.duration_den) {
    auto duration = rational_from_parts(*row.duration_num, *row.duration_den);
    if (!duration) {
      return std::unexpected(project_corrupt(
          fmt::format("asset duration: {}", rational_error_text(duration.error()))));
    }
    asset.duration = *duration;
  }
  // The match is exact, so "Image" with a capital falls through to the corruption error.
  if (row.kind == "image") {
    asset.kind = AssetKind::Image;
  } else if (row.kind == "video") {
    asset.kind = AssetKind::Video;
  } else {
    return std::unexpected(
        project_corrupt("connected_assets.kind is not image or video: " + row.kind));
  }
  asset.rel_path = row.rel_path;
  asset.content_hash = row.content_hash;
  asset.asset_id = row.asset_id;
  asset.byte_len = non_negative<uint64_t>(row.byte_len);
  asset.width = non_negative<uint32_t>(row.width);
  asset.height = non_negative<uint32_t>(row.height);
  return asset;
}

std::expected<std::vector<ConnectedAsset>, ProjectError> query_connected_assets(Project& project) {
  auto statement = project.connection().prepare_cached(kAllAssets);
  if (!statement) return std::unexpected(statement.error());
  std::vector<ConnectedAsset> assets;
  // A step gives an error, true for a row or false at the end, so an empty table returns an empty
  // list on the first pass.
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return assets;
    auto asset = check_connected_asset_row(read_row(*statement));
    if (!asset) return std::unexpected(asset.error());
    assets.push_back(std::move(*asset));
  }
}

std::expected<ConnectedAsset, ProjectError> get_connected_asset(Project& project,
                                                                int64_t asset_id) {
  auto statement = project.connection().prepare_cached(kOneAsset);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, asset_id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(unknown_asset(asset_id));
  return check_connected_asset_row(read_row(*statement));
}

std::expected<std::string, ProjectError> connected_asset_stored_path(Project& project,
                                                                     const fs::path& file) {
  std::optional<std::string> stored = stored_source_path(project_directory(project.path()), file);
  if (!stored) return std::unexpected(unrelatable_path(project.path(), file));
  return std::move(*stored);
}

std::expected<int64_t, ProjectError> import_connected_asset_row(Project& project,
                                                                const fs::path& file,
                                                                const NewConnectedAsset& asset) {
  // Comes before any lookup, so a file that cannot be stored is refused even when its content is
  // already recorded.
  auto stored = connected_asset_stored_path(project, file);
  if (!stored) return std::unexpected(stored.error());
  auto existing = asset_with_hash(project, asset.content_hash);
  if (!existing) return std::unexpected(existing.error());
  // One star reaches the optional, two reach the id inside it.
  if (!*existing) return insert_asset(project, *stored, asset);
  if (auto moved = move_asset(project, **existing, *stored); !moved) {
    return std::unexpected(moved.error());
  }
  return **existing;
}

std::expected<ConnectedAsset, ProjectError> update_connected_asset_path(
    Project& project, int64_t asset_id, const fs::path& candidate,
    const std::string& candidate_hash) {
  auto asset = get_connected_asset(project, asset_id);
  if (!asset) return asset;
  // Compares the hash the caller supplies; the candidate file is not opened here. The check stands
  // before the UPDATE, so a mismatch leaves the old path in place.
  if (candidate_hash != asset->content_hash) {
    return std::unexpected(relink_hash_mismatch(asset->content_hash, candidate_hash));
  }
  auto stored = connected_asset_stored_path(project, candidate);
  if (!stored) return std::unexpected(stored.error());
  if (auto moved = move_asset(project, asset_id, *stored); !moved) {
    return std::unexpected(moved.error());
  }
  // Reads the row again so that the caller gets what the table now holds.
  return get_connected_asset(project, asset_id);
}

ResolvedAssetPath resolve_stored_media_path(Project& project, const ConnectedAsset& asset) {
  // Starts out as missing; the early returns below keep that, and the size comparison at the end
  // is what can clear it.
  ResolvedAssetPath resolved{resolve_stored_path(project_directory(project.path()), asset.rel_path),
                             true};
  // The operating system's calls end a path at the first NUL, so "a.mp4" followed by NUL and more
  // text would be looked up as "a.mp4", a different file.
  if (resolved.path.native().find('\0') != std::string::npos) return resolved;
  std::error_code error;
  // The overload with an error code does not throw on file system errors. Links are followed, so a
  // link to a regular file counts as one.
  const fs::file_status status = fs::status(resolved.path, error);
  if (error || !fs::is_regular_file(status)) return resolved;
  const uintmax_t size = fs::file_size(resolved.path, error);
  // The error is tested first because the size means nothing after a failure. Content is not
  // hashed again, so a changed file of the same length still counts as present.
  resolved.missing = error || size != asset.byte_len;
  return resolved;
}

// Builds the view without touching the disk; the missing flag is the one found when the path was
// resolved.
AssetView describe_connected_asset_file(const ConnectedAsset& asset,
                                        const ResolvedAssetPath& resolved) {
  // Empty when the path ends in a separator, as in "media/"; the stored path then stands in for
  // the name.
  const fs::path name = resolved.path.filename();
  return AssetView{.id = asset.asset_id,
                   .kind = asset.kind,
                   .path = display_path(resolved.path),
                   .file_name = name.empty() ? asset.rel_path : display_path(name),
                   .width = asset.width,
                   .height = asset.height,
                   .duration = asset.duration,
                   .missing = resolved.missing};
}

AssetView connected_asset_list_entry(Project& project, const ConnectedAsset& asset) {
  return describe_connected_asset_file(asset, resolve_stored_media_path(project, asset));
}

}  // namespace vc
