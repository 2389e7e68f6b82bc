/*
 * Runs the connected-asset functions against a project whose folder holds small files of repeated
 * x characters. The content hashes are constants handed to import and relink, so a test chooses
 * which files count as the same content without hashing anything. Table results are checked by
 * reading the rows back, and the missing flag by changing the file under an asset already read.
 * The row check is tested on hand-made rows and needs no project.
 */
#include "core/project/connected_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/project/project_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using project_testing::exec;
using project_testing::TempDir;
using project_testing::write_file;

using project_testing::kHashA;
using project_testing::kHashB;

class ConnectedAssetsTest : public project_testing::ProjectTest {
 protected:
  // A file of `bytes` bytes in the project folder.
  fs::path file(const std::string& name, size_t bytes) {
    // Lets a name carry a folder, as "media/clip.mp4" does.
    fs::create_directories((folder_ / name).parent_path());
    // The length is what matters here, since resolving compares sizes and not bytes.
    write_file(folder_ / name, std::string(bytes, 'x'));
    return folder_ / name;
  }
  // A failed read is recorded as a test failure and yields an empty list, so callers that use
  // at(0) get an exception and not an invalid access.
  std::vector<ConnectedAsset> assets() {
    auto listed = query_connected_assets(project());
    EXPECT_TRUE(listed) << listed.error().text();
    return listed.value_or(std::vector<ConnectedAsset>{});
  }
};

// The byte count is taken as given and must match the file's length wherever a test expects the
// file to be found.
NewConnectedAsset video(std::string hash, int64_t bytes) {
  return {Rational{5, 2}, std::move(hash), bytes, 640, 360, true};
}

TEST_F(ConnectedAssetsTest, ImportKeepsOneRowPerContent) {
  auto first = import_connected_asset_row(project(), file("media/clip.mp4", 10), video(kHashA, 10));
  ASSERT_TRUE(first) << first.error().text();
  const std::vector<ConnectedAsset> expected{
      {Rational{5, 2}, "media/clip.mp4", kHashA, *first, 10, 640, 360, AssetKind::Video}};
  EXPECT_EQ(assets(), expected);

  // The same content from elsewhere, described differently: the row only moves.
  auto again = import_connected_asset_row(project(), file("moved/clip.mp4", 10),
                                          NewConnectedAsset{std::nullopt, kHashA, 99, 1, 1, false});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *first);
  // Expects the first row with a new path and nothing else changed, so the 99 bytes, the 1 by 1
  // size, the image kind and the absent duration of the second import must leave no trace.
  std::vector<ConnectedAsset> moved = expected;
  moved[0].rel_path = "moved/clip.mp4";
  EXPECT_EQ(assets(), moved);

  // Another hash makes a second row with an id of its own.
  auto image = import_connected_asset_row(project(), file("still.png", 3),
                                          NewConnectedAsset{std::nullopt, kHashB, 3, 8, 6, false});
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_NE(*image, *first);
  EXPECT_EQ(get_connected_asset(project(), *image),
            (ConnectedAsset{std::nullopt, "still.png", kHashB, *image, 3, 8, 6, AssetKind::Image}));

  // This file is not created, so no stored path can be formed. The hash is new as well, so a
  // refusal that came too late would show up as a third row.
  auto refused =
      import_connected_asset_row(project(), folder_ / "gone.png", video(std::string(64, 'c'), 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ProjectErrorKind::UnrelatablePath);
  EXPECT_EQ(assets().size(), 2u);
}

TEST_F(ConnectedAssetsTest, RelinkNeedsTheSameContent) {
  auto id = import_connected_asset_row(project(), file("clip.mp4", 10), video(kHashA, 10));
  ASSERT_TRUE(id);
  // The candidate has to exist on disk, because its path is resolved before it is stored.
  const fs::path candidate = file("found/clip.mp4", 10);

  // Both the id and the file are good, which leaves the hash as the sole reason to refuse.
  auto mismatch = update_connected_asset_path(project(), *id, candidate, kHashB);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(),
            "content hash mismatch: expected " + kHashA + ", candidate hashed to " + kHashB);
  EXPECT_EQ(assets().at(0).rel_path, "clip.mp4");

  // The hash is right this time, so the unknown id must be what fails.
  auto unknown = update_connected_asset_path(project(), 9, candidate, kHashA);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "unknown connected asset id: 9");

  auto relinked = update_connected_asset_path(project(), *id, candidate, kHashA);
  ASSERT_TRUE(relinked) << relinked.error().text();
  EXPECT_EQ(relinked->rel_path, "found/clip.mp4");
  // The returned asset must equal the row as the list reads it.
  EXPECT_EQ(assets().at(0), *relinked);
}

TEST(CheckConnectedAssetRow, DurationKindAndSizes) {
  const ConnectedAssetRow video{7, "video", "v.mp4", kHashA, 10, 4, 3, 5, 2};
  EXPECT_EQ(check_connected_asset_row(video)->duration, (Rational{5, 2}));

  // A row and the full error text it must give.
  struct Case {
    ConnectedAssetRow row;
    std::string error;  // empty: accepted
  };
  // In order: half a duration, a zero denominator, a negative numerator and a kind in the wrong
  // case.
  const Case cases[] = {
      {{7, "video", "v.mp4", kHashA, 10, 4, 3, 5, std::nullopt}, ""},
      {{7, "video", "v.mp4", kHashA, 10, 4, 3, 5, 0},
       "project metadata is corrupt: asset duration: denominator must be positive, got 0"},
      {{7, "video", "v.mp4", kHashA, 10, 4, 3, -5, 2},
       "project metadata is corrupt: asset duration: numerator must be non-negative, got -5"},
      {{7, "Image", "v.png", kHashA, 10, 4, 3, std::nullopt, std::nullopt},
       "project metadata is corrupt: connected_assets.kind is not image or video: Image"},
  };
  for (const Case& c : cases) {
    auto checked = check_connected_asset_row(c.row);
    if (c.error.empty()) {
      ASSERT_TRUE(checked) << checked.error().text();
      // Fits because the one accepted case has half a duration; an accepted case with both parts
      // set would need its own expected value.
      EXPECT_EQ(checked->duration, std::nullopt);
    } else {
      ASSERT_FALSE(checked) << c.error;
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }

  // Sizes out of range are clamped: -1 and -4 read as 0, and 5000000000 becomes the uint32_t
  // maximum instead of wrapping to 705032704.
  auto negative =
      check_connected_asset_row({1, "image", "i.png", kHashA, -1, -4, 5000000000, {}, {}});
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->byte_len, 0u);
  EXPECT_EQ(negative->width, 0u);
  EXPECT_EQ(negative->height, UINT32_MAX);
}

TEST_F(ConnectedAssetsTest, OneBadRowFailsTheList) {
  ASSERT_TRUE(import_connected_asset_row(project(), file("clip.mp4", 10), video(kHashA, 10)));
  // The table's own CHECK constraints are switched off for this one update, so that a duration of
  // 5/0 can reach the reader. There is no WHERE because the table holds one row.
  exec(project().connection(),
       "PRAGMA ignore_check_constraints = ON; UPDATE connected_assets SET duration_den = 0; "
       "PRAGMA ignore_check_constraints = OFF");
  auto listed = query_connected_assets(project());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(),
            "project metadata is corrupt: asset duration: denominator must be positive, got 0");
}

TEST_F(ConnectedAssetsTest, AFileOfAnotherLengthOrAFolderIsMissing) {
  auto id = import_connected_asset_row(project(), file("media/clip.mp4", 10), video(kHashA, 10));
  ASSERT_TRUE(id);
  auto asset = get_connected_asset(project(), *id);
  ASSERT_TRUE(asset);

  // The asset stays as it was read from here on; the steps below change the disk alone.
  const fs::path path = folder_ / "media/clip.mp4";
  EXPECT_EQ(resolve_stored_media_path(project(), *asset), (ResolvedAssetPath{path, false}));
  const AssetView view = describe_connected_asset_file(*asset, {path, false});
  EXPECT_EQ(view, (AssetView{*id, AssetKind::Video, path.string(), "clip.mp4", 640, 360,
                             Rational{5, 2}, false}));

  // Rewrites the file one byte shorter than the recorded 10.
  file("media/clip.mp4", 9);
  EXPECT_TRUE(resolve_stored_media_path(project(), *asset).missing) << "truncated";
  fs::remove(path);
  EXPECT_TRUE(resolve_stored_media_path(project(), *asset).missing) << "gone";
  // The file had to be removed first, since a folder cannot take a name in use. Now the path
  // exists but is no regular file.
  fs::create_directory(path);
  EXPECT_TRUE(resolve_stored_media_path(project(), *asset).missing) << "a folder";
  // the list keeps the asset, marked missing
  const AssetView entry = connected_asset_list_entry(project(), *asset);
  EXPECT_TRUE(entry.missing);
  EXPECT_EQ(entry.file_name, "clip.mp4");
  EXPECT_EQ(entry.id, *id);
}

}  // namespace
}  // namespace vc
