/*
 * Checks when a returned memory file is used again, against real memory files. The file's length
 * tells the cases apart: a fresh file is as long as its message, while a reused one keeps its
 * earlier, greater length.
 */
#include "shell/host/gtk/memory_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vc::host {
namespace {

std::vector<uint8_t> read_back(const MemoryFile& file) {
  std::vector<uint8_t> bytes(file.size);
  // Reads only the message's bytes, so a longer file's old tail does not count.
  EXPECT_EQ(pread(file.file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

size_t file_size(const MemoryFile& file) {
  struct stat status {};
  EXPECT_EQ(fstat(file.file, &status), 0);
  return static_cast<size_t>(status.st_size);
}

// A file given back is filled again for the same page only; its old, longer
// contents stay behind the new message's bytes.
TEST(MemoryFiles, FillsAFileGivenBackForThatPageOnly) {
  MemoryFiles files;
  const std::vector<uint8_t> first(1000, 1);
  auto one = files.fill(1, first);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(read_back(*one), first);
  files.give_back(1, *one);

  auto other_page = files.fill(2, std::vector<uint8_t>(10, 2));
  ASSERT_TRUE(other_page) << other_page.error();
  // Page 1's spare file would show 1000 bytes here.
  EXPECT_EQ(file_size(*other_page), 10u);

  const std::vector<uint8_t> second(10, 3);
  auto again = files.fill(1, second);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->file, one->file);
  EXPECT_EQ(read_back(*again), second);
  // The descriptor number alone could match after a close and a new open; the old length shows
  // that the file itself was kept.
  EXPECT_EQ(file_size(*again), 1000u);
  files.give_back(1, *again);
  files.give_back(2, *other_page);
}

// Neither a large file nor one of a page gone is kept.
TEST(MemoryFiles, KeepsNoLargeFileAndNoneOfAPageGone) {
  MemoryFiles files;
  // 17 MiB is over the 16 MiB limit for a spare file, so giving it back closes it.
  auto large = files.fill(1, std::vector<uint8_t>(size_t{17} << 20, 1));
  ASSERT_TRUE(large) << large.error();
  files.give_back(1, *large);
  auto after_large = files.fill(1, std::vector<uint8_t>(10, 2));
  ASSERT_TRUE(after_large) << after_large.error();
  EXPECT_EQ(file_size(*after_large), 10u);
  files.give_back(1, *after_large);

  files.forget(1);
  auto after_forget = files.fill(1, std::vector<uint8_t>(5, 3));
  ASSERT_TRUE(after_forget) << after_forget.error();
  // The 10-byte file had been kept as a spare, so a length of 5 shows that forgetting the page
  // dropped it.
  EXPECT_EQ(file_size(*after_forget), 5u);
  files.give_back(1, *after_forget);
}

}  // namespace
}  // namespace vc::host
