/*
 * Exercises whole-file replacement in temporary folders, both when it succeeds and when the system
 * refuses a step. The failures are real ones: a missing folder, a file-size limit, a folder in the
 * target's place and a folder without write permission. The checks look at the target's content
 * and at the folder's listing, where a leftover temporary file would show.
 */
#include "core/base/file_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order, so the names are sorted to compare with a fixed list.
  std::ranges::sort(names);
  return names;
}

TEST(FileWrite, ReplacesTheTargetAndLeavesNothingElse) {
  const testing::TempDir dir;
  const auto target = dir.write("talk.srt", "old captions");
  ASSERT_TRUE(write_file_replacing(target, bytes_of("new captions\n")));
  EXPECT_EQ(read_file(target), "new captions\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"talk.srt"});
}

// FFmpeg picks the container from the name it is given.
TEST(FileWrite, TheTemporaryFileKeepsTheExtensionLastBesideTheTarget) {
  // Only a name is built here, so /exports need not exist.
  const auto temporary = replacing_temporary_path("/exports/episode 1.mp3");
  EXPECT_EQ(temporary.parent_path(), "/exports");
  EXPECT_EQ(temporary.extension(), ".mp3");
  EXPECT_TRUE(temporary.filename().string().starts_with(".episode 1.tmp-"));
  // The counter has moved on, so a second call for the same target gives another name.
  EXPECT_NE(replacing_temporary_path("/exports/episode 1.mp3"), temporary);
}

TEST(FileWrite, AMissingFolderIsTheSystemsReasonAndMakesNoFile) {
  const testing::TempDir dir;
  // Creating the temporary file inside "gone" already fails, so no byte is written anywhere.
  const auto written = write_file_replacing(dir / "gone" / "talk.srt", bytes_of("text"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ENOENT);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A file-size limit fails the write itself, for root as for anyone.
TEST(FileWrite, AWriteFailingHalfwayLeavesTheEarlierFileAsItWas) {
  const testing::TempDir dir;
  const auto target = dir.write("talk.fcpxml", "the earlier export");
  // A write beyond the limit raises SIGXFSZ, which by default ends the process; with the signal
  // ignored, the write fails with EFBIG instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, because a process may raise that again up to the hard limit
  // without privileges.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The first write can store just 4 bytes and comes back short; write_all then tries the rest and
  // gets EFBIG. The limit is restored before the checks, so that it does not hold for anything
  // they write.
  const auto written = write_file_replacing(target, bytes_of("a longer document than four bytes"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EFBIG);
  EXPECT_EQ(read_file(target), "the earlier export");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"talk.fcpxml"});
}

// What a library wrote under the temporary name goes when the writer gives
// up, and when the rename is refused (a folder at the target).
TEST(FileWrite, AnUncommittedOrRefusedReplacementLeavesOnlyWhatWasThere) {
  const testing::TempDir dir;
  const auto target = dir.write("talk.mp3", "the earlier export");
  {
    // The block ends without commit(), so the destructor has to remove the half-written file.
    ReplacingFile replacing(target);
    std::ofstream(replacing.path()) << "half an export";
  }
  EXPECT_EQ(read_file(target), "the earlier export");
  std::filesystem::create_directory(dir / "folder.mp3");
  ReplacingFile onto_folder(dir / "folder.mp3");
  // The unnamed stream closes at the end of the statement, so the text is in the file before
  // commit() opens it.
  std::ofstream(onto_folder.path()) << "a whole export";
  const auto committed = onto_folder.commit();
  ASSERT_FALSE(committed);
  // A regular file cannot be renamed over a directory, so the rename is the step that fails here,
  // after a successful flush.
  EXPECT_EQ(committed.error().code, EISDIR);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder.mp3", "talk.mp3"}));
}

TEST(FileWrite, AReadOnlyFolderKeepsTheEarlierFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const testing::TempDir dir;
  const auto target = dir.write("out/chapters.txt", "00:00 Intro\n");
  // Without write permission on the folder no new name can be made in it, so the temporary file
  // cannot be created, even though the old file itself stays writable.
  std::filesystem::permissions(
      dir / "out", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto written = write_file_replacing(target, bytes_of("00:00 Other\n"));
  // Given back before the assertions, so that the folder can be cleared even if one of them ends
  // the test early.
  std::filesystem::permissions(dir / "out", std::filesystem::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EACCES);
  EXPECT_EQ(read_file(target), "00:00 Intro\n");
  EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"chapters.txt"});
}

}  // namespace
}  // namespace vc
