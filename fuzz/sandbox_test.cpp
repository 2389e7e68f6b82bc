// The write sandbox is entered in a child process each time, since a process
// cannot leave it.
#include "fuzz/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "fuzz/folder_testing.h"

namespace vc::fuzz {
namespace {

namespace fs = std::filesystem;

long landlock_abi() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Each call works on a folder holding old.txt and an empty folder sub, and
// answers 0 or the errno of its failure.
struct FileCall {
  const char* what;
  long since_abi;  // the Landlock version that can refuse it
  int (*call)(const fs::path& folder);
};

int result_of(int status) {
  return status >= 0 ? 0 : errno;
}

int open_and_close(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

constexpr FileCall kWrites[] = {
    {"create a file", 1,
     [](const fs::path& f) { return open_and_close(f / "new.txt", O_CREAT | O_WRONLY); }},
    {"write a file", 1, [](const fs::path& f) { return open_and_close(f / "old.txt", O_WRONLY); }},
    {"truncate a file", 3,
     [](const fs::path& f) { return result_of(::truncate((f / "old.txt").c_str(), 0)); }},
    {"remove a file", 1,
     [](const fs::path& f) { return result_of(::unlink((f / "old.txt").c_str())); }},
    {"make a folder", 1,
     [](const fs::path& f) { return result_of(::mkdir((f / "new").c_str(), 0700)); }},
    {"remove a folder", 1,
     [](const fs::path& f) { return result_of(::rmdir((f / "sub").c_str())); }},
    {"rename a file", 1,
     [](const fs::path& f) {
       return result_of(::rename((f / "old.txt").c_str(), (f / "renamed.txt").c_str()));
     }},
    {"link a file", 1,
     [](const fs::path& f) {
       return result_of(::link((f / "old.txt").c_str(), (f / "linked.txt").c_str()));
     }},
    {"make a symbolic link", 1,
     [](const fs::path& f) { return result_of(::symlink("old.txt", (f / "symbolic").c_str())); }},
    {"make a named pipe", 1,
     [](const fs::path& f) { return result_of(::mkfifo((f / "pipe").c_str(), 0600)); }},
};

void make_room(const fs::path& folder) {
  fs::create_directories(folder / "sub");
  std::FILE* file = std::fopen((folder / "old.txt").c_str(), "w");
  std::fputs("old", file);
  std::fclose(file);
}

// Every file beneath the folder with its bytes.
// Runs in the child: each call is refused outside and works inside (on a fresh
// room each), and reads stay open. The exit status counts the surprises.
[[noreturn]] void check_calls_in_sandbox(const fs::path& inside, const fs::path& outside) {
  if (auto entered = enter_write_sandbox(inside); !entered) {
    std::fprintf(stderr, "not entered: %s\n", entered.error().c_str());
    std::_Exit(100);
  }
  const long abi = landlock_abi();
  int surprises = 0;
  for (const FileCall& row : kWrites) {
    if (abi < row.since_abi) continue;
    const fs::path room = inside / row.what;
    make_room(room);
    if (const int inside_errno = row.call(room); inside_errno != 0) {
      std::fprintf(stderr, "%s inside failed: %s\n", row.what, std::strerror(inside_errno));
      ++surprises;
    }
    if (row.call(outside) != EACCES) {
      std::fprintf(stderr, "%s outside was not refused with EACCES\n", row.what);
      ++surprises;
    }
  }
  if (open_and_close(outside / "old.txt", O_RDONLY) != 0) {
    std::fprintf(stderr, "reading outside was refused\n");
    ++surprises;
  }
  const int moved_out = result_of(::rename((inside / "create a file" / "new.txt").c_str(),
                                           (outside / "moved_out.txt").c_str()));
  const int moved_in =
      result_of(::rename((outside / "old.txt").c_str(), (inside / "moved_in.txt").c_str()));
  if (moved_out == 0 || moved_in == 0) {
    std::fprintf(stderr, "a rename across the sandbox's edge went through\n");
    ++surprises;
  }
  if (open_and_close("/dev/null", O_WRONLY | O_TRUNC) != 0) {
    std::fprintf(stderr, "writing /dev/null was refused\n");
    ++surprises;
  }
  std::_Exit(surprises);
}

TEST(WriteSandbox, RefusesEveryWriteOutsideItsFolderAndAllowsThemInside) {
  if (landlock_abi() < 1) GTEST_SKIP() << "this kernel has no Landlock";
  const vc::testing::TempDir temp;
  const fs::path inside = temp / "inside";
  const fs::path outside = temp / "outside";
  fs::create_directories(inside);
  make_room(outside);
  const auto before = testing::folder_contents(outside);

  EXPECT_EXIT(check_calls_in_sandbox(inside, outside), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::folder_contents(outside), before);
}

TEST(WriteSandbox, RefusesAFolderThatCannotBeOpened) {
  if (landlock_abi() < 1) GTEST_SKIP() << "this kernel has no Landlock";
  const vc::testing::TempDir temp;
  // Refused before anything is entered, so the test process stays free.
  auto entered = enter_write_sandbox(temp / "missing");
  ASSERT_FALSE(entered.has_value());
  EXPECT_EQ(entered.error(),
            "cannot open " + (temp / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace vc::fuzz
