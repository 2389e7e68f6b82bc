// The memory VFS under the project store: its files behave as SQLite's own
// on disk (WAL, a reader's snapshot, the WAL removed at the last close),
// and not a byte of a database reaches the file system.
#include "fuzz/memory_vfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "core/project/meta.h"
#include "core/project/project.h"
#include "core/project/sqlite.h"

namespace vc::fuzz {
namespace {

bool has_memory_file(const std::string& name) {
  const auto names = memory_file_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string meta(SqliteConnection& connection, const char* key) {
  auto value = get_meta_value(connection, key);
  return value && *value ? **value : "none";
}

TEST(MemoryVfs, HoldsAProjectInWalModeAndWritesNothingToDisk) {
  install_memory_vfs();
  const vc::testing::TempDir folder;
  const auto path = folder / "talk.vellumcast";
  {
    auto project = create_project(path);
    ASSERT_TRUE(project) << project.error().text();
    EXPECT_EQ(*query_text(project->connection(), "PRAGMA journal_mode"), "wal");
    ASSERT_TRUE(set_meta_value(project->connection(), "note", "kept"));
    EXPECT_TRUE(has_memory_file(path.string() + "-wal"));

    // A second connection reads its snapshot while the first writes on.
    auto reader = SqliteConnection::open(path, kProjectOpenFlags);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->execute_batch("BEGIN"));
    EXPECT_EQ(meta(*reader, "note"), "kept");
    ASSERT_TRUE(set_meta_value(project->connection(), "note", "changed"));
    EXPECT_EQ(meta(*reader, "note"), "kept");
    ASSERT_TRUE(reader->execute_batch("COMMIT"));
    EXPECT_EQ(meta(*reader, "note"), "changed");
  }
  EXPECT_FALSE(has_memory_file(path.string() + "-wal")) << "the last close checkpoints it away";
  EXPECT_TRUE(memory_file(path.string())->starts_with("SQLite format 3"));
  EXPECT_EQ(std::filesystem::file_size(path), 0u) << "the disk holds only the empty stand-in";

  auto reopened = open_project(path);
  ASSERT_TRUE(reopened) << reopened.error().text();
  EXPECT_EQ(meta(reopened->connection(), "note"), "changed");
}

TEST(MemoryVfs, ClearingDropsOnlyFilesNoConnectionHolds) {
  install_memory_vfs();
  const vc::testing::TempDir folder;
  put_memory_file((folder / "loose.vellumcast").string(), "bytes");
  auto held = SqliteConnection::open(folder / "held.db", kProjectOpenFlags);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->execute_batch("CREATE TABLE t (x)"));
  clear_memory_files();
  EXPECT_FALSE(memory_file((folder / "loose.vellumcast").string()));
  EXPECT_TRUE(memory_file((folder / "held.db").string()));
}

}  // namespace
}  // namespace vc::fuzz
