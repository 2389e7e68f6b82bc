/*
 * Imports, relinks and lists overlay assets against a real project on disk and compares each
 * outcome as one short string. Most tests go through the one-shot forms, so a single call covers
 * prepare, job and commit; the steps are called apart only to close the project between reading
 * and committing. Each test gets a new project in its own temporary directory, while the ffmpeg
 * media is shared by the suite and therefore copied before a test deletes or truncates it.
 */
#include "core/ipc/connected_asset_ops.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/reply.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using testing::make_media;

// Flattens a view or an error into one string, so one EXPECT_EQ covers both outcomes: a 2.5 second
// clip gives "video 96x64 5/2", a picture whose file is gone ends in " missing", and a refusal
// reads "code: message".
std::string shown(const std::expected<AssetView, IpcError>& view) {
  if (!view)
    return std::string(ipc_error_code_name(view.error().code)) + ": " + view.error().message;
  std::string text = (view->kind == AssetKind::Image ? "image " : "video ") +
                     std::to_string(view->width) + "x" + std::to_string(view->height);
  // The fraction is printed as stored, so a duration left unreduced, such as 25/10, would not
  // match the expected 5/2.
  if (view->duration) {
    text += " " + std::to_string(view->duration->num) + "/" + std::to_string(view->duration->den);
  }
  return text + (view->missing ? " missing" : "");
}

// Media the ffmpeg command makes, shared by the tests.
class ConnectedAssetTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so ffmpeg encodes each file a single time and not again for each
  // test.
  static void SetUpTestSuite() {
    media_ = new testing::TempDir;
    png_ = make_media(*media_, "red.png", "-f lavfi -i color=red:size=40x30 -frames:v 1");
    jpeg_ = make_media(*media_, "blue.jpg", "-f lavfi -i color=blue:size=64x48 -frames:v 1");
    // At 10 frames a second, 2.5 seconds is a whole 25 frames, so the expected duration is exactly
    // 5/2.
    mp4_ = make_media(*media_, "clip.mp4",
                      "-f lavfi -i testsrc=size=96x64:rate=10:duration=2.5 -c:v libx264 -preset "
                      "ultrafast -pix_fmt yuv420p");
    // Sound only: a supported container that still has no video stream.
    mp3_ = make_media(*media_, "tone.mp3", "-f lavfi -i sine=duration=1 -c:a libmp3lame");
  }
  static void TearDownTestSuite() { delete media_; }

  ConnectedAssetTest() {
    dispatcher_testing::install_new_project(dispatcher, dir / "a.vellumcast");
  }

  // Keeps the asset view alone from the reply, so that shown() can take the result of an import or
  // a relink directly.
  std::expected<AssetView, IpcError> import(const fs::path& path, AssetKind kind) {
    auto imported = import_connected_asset_one_shot(dispatcher, path, kind);
    if (!imported) return std::unexpected(imported.error());
    return imported->asset;
  }
  std::expected<AssetView, IpcError> relink(int64_t asset_id, const fs::path& path) {
    auto relinked = relink_connected_asset_one_shot(dispatcher, asset_id, path);
    if (!relinked) return std::unexpected(relinked.error());
    return relinked->asset;
  }
  // The target is relative to this test's directory and may name a subfolder, which is created
  // first because copy_file does not make directories.
  fs::path copy_of(const fs::path& from, const fs::path& to) {
    fs::create_directories((dir / to).parent_path());
    fs::copy_file(from, dir / to, fs::copy_options::overwrite_existing);
    return dir / to;
  }

  static inline testing::TempDir* media_ = nullptr;
  static inline fs::path png_, jpeg_, mp4_, mp3_;
  // Declared before the dispatcher, so it is destroyed after it: the open project goes away before
  // the directory its file lies in.
  testing::TempDir dir;
  Dispatcher dispatcher;
};

TEST_F(ConnectedAssetTest, PicturesAndVideosImportWithTheirSizes) {
  EXPECT_EQ(shown(import(png_, AssetKind::Image)), "image 40x30");
  EXPECT_EQ(shown(import(jpeg_, AssetKind::Image)), "image 64x48");
  // The content decides, not the name.
  EXPECT_EQ(shown(import(copy_of(jpeg_, "x.png"), AssetKind::Image)), "image 64x48");
  EXPECT_EQ(shown(import(mp4_, AssetKind::Video)), "video 96x64 5/2");
}

TEST_F(ConnectedAssetTest, RefusalsNameWhatIsWrong) {
  // The same words under two names reach two refusals: as .txt the file is turned away as neither
  // PNG nor JPEG, as .png it gets as far as failing to be read as a picture.
  const fs::path notes = dir.write("notes.txt", "just some words\n");
  const fs::path notes_png = dir.write("notes.png", "just some words\n");
  const auto refused = [&](const fs::path& path, AssetKind kind) {
    return shown(import(path, kind));
  };
  EXPECT_EQ(refused(notes, AssetKind::Image),
            "unsupported_format: an image overlay must be a PNG or JPEG file");
  // Only the start is compared, since the text after the colon is further detail; the second call
  // runs only on failure, to print the whole message.
  EXPECT_TRUE(refused(notes_png, AssetKind::Image)
                  .starts_with("unsupported_format: not a readable PNG or JPEG: "))
      << refused(notes_png, AssetKind::Image);
  EXPECT_EQ(refused(notes, AssetKind::Video),
            "unsupported_format: unsupported file format \"TXT\"; supported formats: MP4, MOV, "
            "MKV, WebM, MP3, WAV, AAC");
  EXPECT_EQ(refused(mp3_, AssetKind::Video),
            "unsupported_format: a video overlay needs a video stream");
  EXPECT_EQ(refused(dir / "gone.png", AssetKind::Image),
            "io: the overlay file does not exist: " + (dir / "gone.png").string());

  // Read while the project is open and committed after it has gone, as when a project is closed
  // during a long import. The commit has to refuse by itself, because no prepare runs in front of
  // it.
  auto read = read_overlay_asset(png_, AssetKind::Image, [](float) {});
  ASSERT_TRUE(read) << read.error().message;
  // Kept last in the test, as the imports above need the open project.
  dispatcher.session.reset();
  EXPECT_EQ(refused(png_, AssetKind::Image), "no_project_open: no project is open");
  EXPECT_EQ(commit_asset_import(dispatcher, png_, *read).error(),
            (IpcError{IpcErrorCode::NoProjectOpen, "no project is open"}));
}

// The first copy is left in place, so the asset moves because the content is equal and not because
// its old file went missing.
TEST_F(ConnectedAssetTest, TheSamePictureFromASecondPlaceMovesTheAsset) {
  const auto first = import(copy_of(png_, "one/red.png"), AssetKind::Image);
  const auto second = import(copy_of(png_, "two/red.png"), AssetKind::Image);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, second->id);
  EXPECT_EQ(second->path, (dir / "two/red.png").string());
  auto listed = list_connected_assets(dispatcher);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->assets.size(), 1u);
}

TEST_F(ConnectedAssetTest, RelinkTakesOnlyTheSameContent) {
  const fs::path placed = copy_of(png_, "media/red.png");
  ASSERT_TRUE(import(placed, AssetKind::Image));
  fs::remove(placed);
  // The size is still shown with the file gone, so it comes from the project; only the missing
  // flag depends on the disk. The id is 1 because this is the first asset of a new project.
  EXPECT_EQ(shown(build_asset_view(dispatcher.session->project, 1)), "image 40x30 missing");

  const auto other = relink(1, jpeg_);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, IpcErrorCode::RelinkHashMismatch);
  EXPECT_TRUE(other.error().message.starts_with("content hash mismatch: expected "));
  // A refused relink leaves the asset as it was, still pointing at the removed file.
  EXPECT_EQ(shown(build_asset_view(dispatcher.session->project, 1)), "image 40x30 missing");

  EXPECT_EQ(shown(relink(1, copy_of(png_, "moved/red.png"))), "image 40x30");
  // The id is looked up before the candidate, so nothing is hashed for it.
  EXPECT_EQ(shown(relink(99, dir / "gone.png")), "unknown_asset: unknown connected asset id: 99");
  EXPECT_EQ(shown(relink(1, dir / "gone.png")),
            "io: the relink candidate does not exist: " + (dir / "gone.png").string());
}

TEST_F(ConnectedAssetTest, TheListShowsEachFilesState) {
  ASSERT_TRUE(import(copy_of(mp4_, "clip.mp4"), AssetKind::Video));
  ASSERT_TRUE(import(copy_of(png_, "red.png"), AssetKind::Image));
  // The clip still exists at its path but is now 100 bytes long, so existence alone must not count
  // as present.
  fs::resize_file(dir / "clip.mp4", 100);
  auto listed = list_connected_assets(dispatcher);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->assets.size(), 2u);
  EXPECT_EQ(listed->assets[0].id, 1);
  EXPECT_EQ(listed->assets[0].file_name, "clip.mp4");
  EXPECT_TRUE(listed->assets[0].missing) << "a truncated file is not the file imported";
  EXPECT_EQ(listed->assets[1].file_name, "red.png");
  EXPECT_FALSE(listed->assets[1].missing);
}

}  // namespace
}  // namespace vc
