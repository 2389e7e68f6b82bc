/*
 * Tests the stores against real files in temporary folders, comparing the exact bytes a save
 * leaves and the exact text of each error. The single-store tests go from loading through changes
 * to saving; those on shared stores check identity, refused names and saves from several threads.
 * The last one kills a child process during its saves to show that the file is replaced whole.
 */
#include "shell/plugins/store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/base/temp_dir_testing.h"
#include "core/json/codec.h"
#include "shell/plugins/plugins_testing.h"

namespace vc::host {
namespace {

// Covers a full round: load, change, remove, save, and compare the file.
TEST(Store, KeepsWhatItIsGivenAndWhatItDoesNotKnow) {
  const vc::testing::TempDir root;
  root.write("data/prefs.json", R"({"b":{"nested":[1,-2,2.5]},"a":"old","zz":null})");
  auto store = Store::load(root / "data", "prefs.json");
  ASSERT_TRUE(store) << store.error();
  // The file has b first; the keys come back sorted.
  EXPECT_EQ((*store)->keys(), (std::vector<std::string>{"a", "b", "zz"}));
  EXPECT_EQ((*store)->get("a"), Value("old"));
  EXPECT_FALSE((*store)->get("c"));
  (*store)->set("a", Value("new"));
  (*store)->set("c", Value(true));
  EXPECT_TRUE((*store)->remove("zz"));
  // The second removal finds nothing and says so.
  EXPECT_FALSE((*store)->remove("zz"));
  EXPECT_TRUE((*store)->has("c"));
  EXPECT_FALSE((*store)->has("zz"));
  ASSERT_TRUE((*store)->save());
  // The untouched `b` is written back with its nested numbers as they were, the removed `zz` is
  // gone, and the new `c` follows in key order.
  EXPECT_EQ(testing::read_file(root / "data/prefs.json"),
            R"({"a":"new","b":{"nested":[1,-2,2.5]},"c":true})");
}

TEST(Store, AMissingFileIsAnEmptyStoreAndTheFolderIsMadeAtTheFirstSave) {
  const vc::testing::TempDir root;
  // Neither `not` nor `not/yet` exists, and loading succeeds without creating them; the save below
  // makes both.
  auto store = Store::load(root / "not/yet", "s.json");
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE((*store)->keys().empty());
  (*store)->set("version", Value(1));
  ASSERT_TRUE((*store)->save());
  EXPECT_EQ(testing::read_file(root / "not/yet/s.json"), R"({"version":1})");
}

TEST(Store, AFileThatIsNotAnObjectFailsTheLoadAndStaysAsItWas) {
  // Two valid JSON values that are not objects, then two texts that end too early. The column is
  // where the text ends: 5 for the five characters of {"a": and 0 for an empty file, which is thus
  // an error, unlike a missing one.
  const struct {
    std::string_view content;
    std::string_view error;
  } kCases[] = {
      {"[1,2]", "could not read store s.json: invalid type: sequence, expected a map"},
      {"\"text\"", "could not read store s.json: invalid type: string \"text\", expected a map"},
      {R"({"a":)", "could not read store s.json: EOF while parsing a value at line 1 column 5"},
      {"", "could not read store s.json: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    const vc::testing::TempDir root;
    root.write("s.json", c.content);
    Stores stores(root.path());
    EXPECT_EQ(stores.load("s.json").error(), c.error);
    // Not kept as loaded: a second load reads the file again.
    EXPECT_EQ(stores.load("s.json").error(), c.error);
    EXPECT_EQ(testing::read_file(root / "s.json"), c.content);
  }
}

// Opening a folder for reading succeeds here and only the read fails, so this reaches the error
// path behind the open check.
TEST(Store, AFolderInTheFilesPlaceFailsTheLoadWithItsReason) {
  const vc::testing::TempDir root;
  std::filesystem::create_directory(root / "s.json");
  Stores stores(root.path());
  EXPECT_EQ(stores.load("s.json").error(),
            "could not read store s.json: Is a directory (os error 21)");
}

TEST(Stores, GiveEveryCallerTheOneStoreOfAName) {
  const vc::testing::TempDir root;
  Stores stores(root.path());
  auto first = stores.load("app-state.json");
  ASSERT_TRUE(first) << first.error();
  // Compares the pointers: the same name gives the same object, another name a different one.
  EXPECT_EQ(*stores.load("app-state.json"), *first);
  EXPECT_NE(*stores.load("other.json"), *first);
  // The last name is given its length, 8, so that the NUL after the "a" is part of it rather than
  // its end.
  for (const std::string_view name :
       {std::string_view(""), std::string_view(".."), std::string_view("../escape.json"),
        std::string_view("a/b.json"), std::string_view("a\0b.json", 8)}) {
    EXPECT_EQ(stores.load(name).error(),
              fmt::format("store name must be a plain file name, got {}", name));
  }
}

// Each thread sets its key before it saves, so whichever save comes last writes all eight keys.
TEST(Stores, SavesFromSeveralThreadsLoseNothing) {
  const vc::testing::TempDir root;
  {
    // The threads are declared after the stores and so are joined first at the end of this block;
    // none outlives the stores it uses, and all saves are done before the file is read again.
    Stores stores(root.path());
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&stores, i] {
        auto store = stores.load("prefs.json");
        ASSERT_TRUE(store) << store.error();
        (*store)->set(fmt::format("thread-{}", i), Value(i));
        ASSERT_TRUE((*store)->save());
      });
    }
  }
  // Read from the file into a new store, since the shared one would only show what is in memory.
  auto reread = Store::load(root.path(), "prefs.json");
  ASSERT_TRUE(reread) << reread.error();
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*reread)->get(fmt::format("thread-{}", i)), Value(i));
}

// A process killed at any point of a save leaves one whole saved state.
TEST(Store, AKilledSaveLeavesOneOfTheSavedStates) {
  const vc::testing::TempDir root;
  // Values of 1 MiB make a save long enough to give the kill a chance of landing in the middle of
  // one.
  const std::string first(1 << 20, 'a');
  const std::string second(1 << 20, 'b');
  auto store = Store::load(root.path(), "big.json");
  ASSERT_TRUE(store) << store.error();
  (*store)->set("value", Value(first));
  ASSERT_TRUE((*store)->save());
  // The file's real bytes after each save serve as the two permitted results.
  const std::string first_state = testing::read_file(root / "big.json");
  (*store)->set("value", Value(second));
  ASSERT_TRUE((*store)->save());
  const std::string second_state = testing::read_file(root / "big.json");

  // The child says when it starts each save; it is killed just after its
  // saves number 1 to 6 began.
  for (int saves = 1; saves <= 6; ++saves) {
    SCOPED_TRACE(saves);
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    // The child works on its own copy of the store; the file and the pipe are what it shares with
    // the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      for (uint64_t n = 0;; ++n) {
        (*store)->set("value", Value(n % 2 == 0 ? first : second));
        // The mark is sent before the save, so reading it tells that this save is about to start.
        // _exit skips the exit handlers and buffered output inherited from the test.
        if (::write(started[1], "s", 1) != 1) ::_exit(1);
        if (!(*store)->save()) ::_exit(1);
      }
    }
    ::close(started[1]);
    char mark = 0;
    // For `saves` = 3 the third mark means that two saves are complete and the third is starting.
    // As the test's own write end is closed, a child that died early gives a read of 0 and fails
    // here instead of blocking.
    for (int n = 0; n < saves; ++n) ASSERT_EQ(::read(started[0], &mark, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(started[0]);
    // Ended by the signal and not by its own _exit(1), which would mean that a save or a mark had
    // failed.
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string left = testing::read_file(root / "big.json");
    // Reports only the size on failure, as the content is over a million characters long.
    EXPECT_TRUE(left == first_state || left == second_state) << left.size() << " bytes";
  }
}

}  // namespace
}  // namespace vc::host
