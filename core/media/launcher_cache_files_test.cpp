/*
 * Checks which names and entry types the listing takes, and that a missing folder gives an empty
 * list.
 */
#include "core/media/launcher_cache_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

using testing::TempDir;

TEST(LauncherCacheFiles, ListOnlyFilesEndingInRgba) {
  TempDir dir;
  const auto frame = dir.write("a.rgba", "12345");
  dir.write("a.RGBA", "1");
  dir.write("a.rgba.part", "1");
  dir.write("rgba", "1");
  // The folder's name has the right extension, so only the regular-file check keeps it out.
  std::filesystem::create_directory(dir / "folder.rgba");
  // A last-write time with nanoseconds, as the cache upkeep orders by it.
  const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, frame.c_str(), times, 0), 0);

  // Seconds and nanoseconds are joined into one count: 1'700'000'000 × 1'000'000'000 +
  // 123'456'789. The size 5 is the length of "12345".
  EXPECT_EQ(list_launcher_cache_files(dir.path()),
            (std::vector<LauncherCacheFile>{{1'700'000'000'123'456'789u, 5, frame.string()}}));
}

TEST(LauncherCacheFiles, AFolderThatCannotBeListedGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(list_launcher_cache_files(dir / "missing").empty());
}

}  // namespace
}  // namespace vc
