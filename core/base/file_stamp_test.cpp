/*
 * Gives a file known times and checks that its stamp carries them to the nanosecond.
 */
#include "core/base/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

TEST(FileStamp, SizeAndModifiedTimeWithNanoseconds) {
  const testing::TempDir dir;
  const std::filesystem::path file = dir.write("a.bin", "abc");
  // The access time comes first and the modified time second, so only the second pair may show in
  // the stamp.
  const timespec times[2] = {{100, 5}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(read_file_stamp(file), (FileStamp{3, FileTime{1700000000, 123456789}}));
  EXPECT_EQ(read_file_stamp(dir / "missing.bin"), std::nullopt);
  // The explicit length keeps the NUL byte and the "b" after it in the string.
  EXPECT_EQ(read_file_stamp(std::string("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace vc
