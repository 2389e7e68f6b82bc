/*
 * Checks the cache against real files in a temporary folder: the exact bytes written, the renewal
 * of the modified time on reading, the limits on a frame, and the order of eviction. Modified
 * times are set by hand, so no test has to wait for the clock to move.
 */
#include "core/media/launcher_frame_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/base/temp_dir_testing.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

using testing::file_bytes;
void set_modified_seconds(const fs::path& path, int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A failed stat is reported but does not stop the test; the zeroed struct then gives 0.
int64_t modified_seconds(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mtim.tv_sec;
}

// Two pixels of four bytes each. The time has five different bytes, so a wrong byte order would
// show in the file.
LauncherFrame two_by_one() {
  return {
      std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}),
      0x0102030405, 2, 1};
}

const LauncherFrameKey kKey{"00ff", 1500000};

TEST(LauncherFrameCacheFile, IsWrittenThroughATemporaryFileAndReadBack) {
  const testing::TempDir dir;
  // Neither folder level exists yet, so the write has to create both.
  const LauncherFrameCache cache{dir / "cache" / "launcher"};
  ASSERT_TRUE(write_launcher_frame_cache_file(cache, kKey, two_by_one()));
  const fs::path file = cache.directory / "00ff-1500000.rgba";
  // In order: magic, version 1 with two zero bytes, width 2, height 1, the time in eight bytes,
  // then eight pixel bytes. The length 32 is given because the text contains zero bytes, at which
  // a plain literal would end.
  EXPECT_EQ(file_bytes(file), std::string("VKLF\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00"
                                          "\x05\x04\x03\x02\x01\x00\x00\x00"
                                          "\x01\x02\x03\x04\x05\x06\x07\x08",
                                          32));
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.directory), fs::directory_iterator()), 1)
      << "no temporary file is left";

  // An old time makes the renewal visible; the time left by the write would already be above 1000.
  set_modified_seconds(file, 1000);
  const std::optional<LauncherFrame> frame = read_launcher_frame_cache_file(cache, kKey);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame->pixels, *two_by_one().pixels);
  EXPECT_EQ(frame->time_micros, 0x0102030405u);
  EXPECT_EQ(frame->width, 2u);
  EXPECT_EQ(frame->height, 1u);
  EXPECT_GT(modified_seconds(file), 1000) << "reading renews the file";
}

TEST(LauncherFrameCacheFile, AMissingFileGivesNothingAndCreatesNothing) {
  const testing::TempDir dir;
  const LauncherFrameCache cache{dir / "launcher"};
  EXPECT_FALSE(read_launcher_frame_cache_file(cache, kKey));
  EXPECT_FALSE(fs::exists(cache.directory));
}

TEST(LauncherFrameCacheFile, AFolderThatCannotBeMadeIsTheWritesError) {
  const testing::TempDir dir;
  // A plain file where a parent folder is needed makes creating the folder fail.
  const fs::path blocker = dir.write("blocker", "a file, not a folder");
  const auto written = write_launcher_frame_cache_file({blocker / "launcher"}, kKey, two_by_one());
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().code, 0);
}

TEST(LauncherFrameValidity, BoundsTheSizeAndMatchesThePixels) {
  struct Case {
    uint32_t width, height;
    size_t bytes;
    bool valid;
  };
  // The largest size passes, and one more in either direction fails although the byte count
  // matches. The 0 × 1 case also matches its zero bytes, so only the lower bound refuses it. The
  // last has 15 bytes where 16 are needed.
  for (const Case c :
       {Case{1, 1, 4, true}, Case{258, 146, 258 * 146 * 4, true}, Case{0, 1, 0, false},
        Case{259, 1, 259 * 4, false}, Case{1, 147, 147 * 4, false}, Case{2, 2, 15, false}}) {
    const LauncherFrame frame{std::make_shared<const std::vector<uint8_t>>(c.bytes), 0, c.width,
                              c.height};
    EXPECT_EQ(launcher_frame_is_valid(frame), c.valid) << c.width << "x" << c.height;
  }
}

TEST(LauncherFrameEviction, DropsTheOldestRgbaFilesFirstAndNeverOthers) {
  const testing::TempDir dir;
  struct File {
    std::string name;
    size_t size;
    int64_t modified;
    bool kept;
  };
  const File files[] = {
      {"a.rgba", 10, 100, false},     // oldest
      {"b.rgba", 10, 200, false},     // tie with c, earlier path
      {"c.rgba", 10, 200, true},      // the total is now within the budget
      {"d.rgba", 10, 300, true},      //
      {".tmp-7-0", 1000, 50, true},   // being written: not counted, never deleted
      {"e.RGBA", 1000, 50, true},     // not the cache's extension
      {"notes.txt", 1000, 50, true},  //
  };
  for (const File& file : files) {
    set_modified_seconds(dir.write(file.name, std::string(file.size, 'x')), file.modified);
  }
  // Four files count, 40 bytes in all. Dropping a leaves 30, still over 25; dropping b leaves 20,
  // and the loop stops before c.
  evict_launcher_frame_cache({dir.path(), 25});
  for (const File& file : files) EXPECT_EQ(fs::exists(dir / file.name), file.kept) << file.name;
}

TEST(LauncherFrameEviction, FollowsEveryWrite) {
  const testing::TempDir dir;
  // Each file takes 24 header bytes and 8 pixel bytes, so the budget holds exactly one.
  const LauncherFrameCache cache{dir.path(), 32};
  ASSERT_TRUE(write_launcher_frame_cache_file(cache, {"aa", 0}, two_by_one()));
  // Makes the first file clearly the older one, even if both writes fall within the same clock
  // tick.
  set_modified_seconds(dir / "aa-0.rgba", 1000);
  ASSERT_TRUE(write_launcher_frame_cache_file(cache, {"bb", 0}, two_by_one()));
  EXPECT_FALSE(fs::exists(dir / "aa-0.rgba"));
  EXPECT_TRUE(fs::exists(dir / "bb-0.rgba"));
}

}  // namespace
}  // namespace vc
