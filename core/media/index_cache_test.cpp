/*
 * Runs the index cache on small real files in a temporary directory: one build shared by two
 * threads, the order of eviction, a rebuild after a changed time, and failures that leave nothing
 * cached. The cache is process-wide, so the fixture empties it around each test and checks that no
 * gate or running build is left over. Comparing index pointers tells a cache hit from a rebuild
 * with equal contents.
 */
#include "core/media/index_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/media/internal/index_cache_state.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

class IndexCache : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_index_cache();
    wav_ =
        make_media(dir_, "a.wav", "-f lavfi -i sine=sample_rate=8000:duration=0.5 -c:a pcm_s16le");
  }
  void TearDown() override {
    EXPECT_EQ(index_build_gate_count(), 0u);
    EXPECT_EQ(index_builds_in_flight(), 0u);
    clear_index_cache();
  }
  std::filesystem::path copy(int n) const {
    const std::filesystem::path path = dir_ / ("copy" + std::to_string(n) + ".wav");
    std::filesystem::copy_file(wav_, path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  TempDir dir_;
  std::filesystem::path wav_;
};

TEST_F(IndexCache, TwoThreadsAskingForOneNewFileShareOneBuild) {
  std::expected<SharedMediaIndex, MediaIndexError> got[2];
  {
    // Both jthreads join at the end of this block, so the results are read only after both are
    // written.
    std::jthread first([&] { got[0] = get_or_build_media_index(wav_); });
    std::jthread second([&] { got[1] = get_or_build_media_index(wav_); });
  }
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_EQ(got[0]->get(), got[1]->get());
  EXPECT_EQ(cached_index_paths(), std::vector{wav_});
  EXPECT_FALSE((*got[0])->audio_packets.empty());
}

TEST_F(IndexCache, NineFilesLeaveTheEightMostRecent) {
  std::vector<std::filesystem::path> files;
  for (int n = 0; n < 9; ++n) files.push_back(copy(n));
  for (int n = 0; n < 8; ++n) ASSERT_TRUE(get_or_build_media_index(files[static_cast<size_t>(n)]));
  // This hit moves copy0 from the front to the back, so the ninth file pushes out copy1 instead.
  const SharedMediaIndex first = *get_or_build_media_index(files[0]);  // now the most recent
  ASSERT_TRUE(get_or_build_media_index(std::filesystem::path(files[8])));
  const std::vector<std::filesystem::path> expected = {files[2], files[3], files[4], files[5],
                                                       files[6], files[7], files[0], files[8]};
  EXPECT_EQ(cached_index_paths(), expected);
  // The extra dot spells the same file differently; getting the first pointer back shows that
  // entries match by same_path and not by text.
  EXPECT_EQ(get_or_build_media_index(dir_ / "." / "copy0.wav")->get(), first.get());
}

TEST_F(IndexCache, TouchingAFileRebuildsItAndLeavesOneEntry) {
  const SharedMediaIndex before = *get_or_build_media_index(wav_);
  EXPECT_EQ(get_or_build_media_index(wav_)->get(), before.get());
  // A fixed time in the past changes the stamp for certain, where a fresh touch could fall on the
  // same clock tick as the file's creation.
  const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, wav_.c_str(), times, 0), 0);
  const SharedMediaIndex after = *get_or_build_media_index(wav_);
  EXPECT_NE(after.get(), before.get());
  // The contents did not change, so the new index is a different object with equal data.
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(cached_index_paths(), std::vector{wav_});
  EXPECT_EQ(lookup_cached_media_index(wav_, *read_file_stamp(wav_)).get(), after.get());
  remove_cached_index_for_path(dir_ / "a.wav/");
  EXPECT_TRUE(cached_index_paths().empty());
}

TEST_F(IndexCache, AMissingFileIsNotCachedAndIsTriedAgain) {
  const std::filesystem::path missing = dir_ / "missing.mp4";
  // Asks twice, so that a failure remembered from the first call would show in the second.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto got = get_or_build_media_index(missing);
    ASSERT_FALSE(got);
    EXPECT_EQ(media_index_error_text(got.error()), "ffmpeg demux error: No such file or directory");
  }
  // A file that exists but is no media fails through the gate, which is released.
  const std::filesystem::path junk = dir_.write("junk.mp4", "not media at all");
  ASSERT_FALSE(get_or_build_media_index(junk));
  EXPECT_TRUE(cached_index_paths().empty());
}

}  // namespace
}  // namespace vc
