/*
 * Exercises creating, opening, upgrading, refusing and locking projects with real files in
 * temporary folders. Most tests build a file with the project_testing helpers or a small make_
 * function, alter it with raw SQL or by overwriting bytes, call create_project or open_project,
 * and then look at the live connection or at the file on disk. The refusals run from one table
 * that also demands the file be left byte for byte as it was. The lock tests need a second
 * process, because one process shares its lock with itself.
 */
#include "core/project/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::exec;
using project_testing::exec_on_file;
using project_testing::file_bytes;
using project_testing::make_file_at_version;
using project_testing::make_project;
using project_testing::meta_on_file;
using project_testing::query_on_file;
using project_testing::TempDir;
using project_testing::write_file;

// Runs a query and gives one string per row, its columns joined by "|", so the row 1, video, 0,
// Video becomes "1|video|0|Video". A failing prepare or step marks the test failed but does not
// stop it; the rows read so far are returned.
std::vector<std::string> column_texts(SqliteConnection& connection, std::string_view sql) {
  std::vector<std::string> out;
  auto statement = connection.prepare(sql);
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a result that holds a statement.
  EXPECT_TRUE(statement) << statement.error().message;
  if (!statement) return out;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row) << row.error().message;
    // A failed step and the end of the rows both leave the loop; only the failure has been
    // reported by the line above.
    if (!row || !*row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) line += "|";
      line += statement->column_text(i);
    }
    out.push_back(line);
  }
  return out;
}

TEST(CreateProject, HoldsTheCurrentSchemaTheSeededTracksAndTheVersions) {
  TempDir folder;
  auto project = create_project(folder / "Talk.vellumcast");
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_EQ(project->path(), folder / "Talk.vellumcast");
  SqliteConnection& connection = project->connection();

  // The whole list is compared, so an extra table fails as well as a missing one. sqlite_sequence
  // is SQLite's own, present once a table uses AUTOINCREMENT.
  EXPECT_EQ(
      column_texts(connection,
                   "SELECT name FROM sqlite_master WHERE type = 'table' "
                   "ORDER BY name"),
      (std::vector<std::string>{"annotations", "connected_assets", "corrections", "meta",
                                "non_speech_regions", "placements", "region_states", "sources",
                                "speakers", "sqlite_sequence", "tracks", "undo_log", "words"}));
  EXPECT_EQ(
      column_texts(connection,
                   "SELECT track_id, kind, position, name FROM tracks ORDER BY track_id"),
      (std::vector<std::string>{"1|video|0|Video", "2|audio|1|Audio", "3|text|2|Transcript"}));
  EXPECT_EQ(column_texts(connection, "SELECT key, value FROM meta ORDER BY key"),
            (std::vector<std::string>{"app_version|0.5.2", "created_app_version|0.5.2",
                                      "schema_version|7"}));
  EXPECT_EQ(query_text(connection, "PRAGMA journal_mode"), "wal");
  // Unlike the WAL mode, which the file itself keeps, synchronous and foreign_keys belong to a
  // connection, so they can only be checked through the project's own.
  EXPECT_EQ(query_int64(connection, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(query_int64(connection, "PRAGMA foreign_keys"), 1);
}

// The rows a file at `version` can hold: a source, a word, a clip (placement
// from 5 on) and an undo entry, each with an id of its own choosing.
void add_rows_at_version(const std::filesystem::path& path, int64_t version) {
  // From version 5 the table and its key have other names; the remaining columns are the same, so
  // only the start of the INSERT differs.
  const std::string clips = version >= 5 ? "placements (placement_id" : "clips (clip_id";
  // The source comes first because the word and the clip refer to it as 41; the clip also needs
  // track 2, which the file must already hold. The ids 41, 17, 9 and 5 are not the ones a fresh
  // table would hand out first, so an upgrade that renumbered rows would show.
  exec_on_file(path,
               "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES "
               "(41, 'media/talk.wav', '" +
                   std::string(64, 'a') +
                   "', '{}');"
                   "INSERT INTO words (word_id, source_id, seq, text, start_num, start_den, "
                   "end_num, end_den) VALUES (17, 41, 0, 'hello', 0, 1, 1, 2);"
                   "INSERT INTO " +
                   clips +
                   ", track_id, source_id, position, axis_num, axis_den, src_in_num, "
                   "src_in_den, src_out_num, src_out_den) VALUES (9, 2, 41, 0, 0, 1, 0, 1, 5, "
                   "1);"
                   "INSERT INTO undo_log (entry_id, kind, command_json, inverse_json) VALUES "
                   "(5, 'DeleteWords', '{}', '{}');");
}

TEST(OpenProject, UpgradesEveryOlderVersionKeepingRowsAndABackup) {
  for (int64_t version = 1; version <= 6; ++version) {
    SCOPED_TRACE(version);
    TempDir folder;
    const auto path = folder / "Talk.vellumcast";
    make_file_at_version(path, version);
    add_rows_at_version(path, version);
    const auto backup = folder / ("Talk.vellumcast.bak-v" + std::to_string(version));
    // A file already has the backup's name, so the open has to replace it. Were it left alone,
    // reading schema_version from the backup below would fail on this text.
    write_file(backup, "an older backup of that name");

    auto project = open_project(path);
    ASSERT_TRUE(project) << project.error().text();
    SqliteConnection& connection = project->connection();
    EXPECT_EQ(query_text(connection, "SELECT value FROM meta WHERE key = 'schema_version'"), "7");
    EXPECT_EQ(column_texts(connection, "SELECT source_id, rel_path FROM sources"),
              (std::vector<std::string>{"41|media/talk.wav"}));
    EXPECT_EQ(column_texts(connection, "SELECT word_id, text FROM words"),
              (std::vector<std::string>{"17|hello"}));
    // For versions 1 to 4 this row went in as clip 9 and must come out as placement 9, with its
    // src_out_num of 5 unchanged.
    EXPECT_EQ(column_texts(connection, "SELECT placement_id, src_out_num FROM placements"),
              (std::vector<std::string>{"9|5"}));
    // The entry was inserted without a timeline_json, so the column must read NULL; IS NULL shows
    // that as 1.
    EXPECT_EQ(column_texts(connection, "SELECT entry_id, timeline_json IS NULL FROM undo_log"),
              (std::vector<std::string>{"5|1"}));
    // The new tables of later versions arrived too.
    EXPECT_EQ(query_int64(connection, "SELECT count(*) FROM connected_assets"), 0);

    // The backup still has the starting version and the source row, which shows the copy was taken
    // before the first migration: a file of version 3 leaves a backup that says 3.
    EXPECT_EQ(meta_on_file(backup, "schema_version"), std::to_string(version));
    EXPECT_EQ(query_on_file(backup, "SELECT count(*) FROM sources"), "1");
  }
}

TEST(OpenProject, CurrentVersionMakesNoBackupAndRewritesTheAppVersion) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  make_project(path);
  // Both settings get the same legacy value, but only burn_in_setting may be rewritten;
  // cleanup_setting shows that the repair goes by key and not by value alone.
  exec_on_file(path,
               "UPDATE meta SET value = '0.1.0' WHERE key = 'app_version';"
               "INSERT INTO meta (key, value) VALUES ('burn_in_setting', '{\"mode\":\"auto\"}');"
               "INSERT INTO meta (key, value) VALUES ('cleanup_setting', '{\"mode\":\"auto\"}');");
  // The opened project is a temporary, closed again at the end of this statement, so the reads
  // that follow look at a file at rest.
  ASSERT_TRUE(open_project(path));
  EXPECT_EQ(meta_on_file(path, "app_version"), "0.5.2");
  EXPECT_EQ(meta_on_file(path, "burn_in_setting"), R"({"mode":"off"})");
  EXPECT_EQ(meta_on_file(path, "cleanup_setting"), R"({"mode":"auto"})");

  // The opposite check: with the right key but another value, the repair must keep its hands off
  // what the user has set.
  exec_on_file(path, R"(UPDATE meta SET value = '{"mode":"on"}' WHERE key = 'burn_in_setting')");
  ASSERT_TRUE(open_project(path));
  EXPECT_EQ(meta_on_file(path, "burn_in_setting"), R"({"mode":"on"})");
  // Looks at every entry in the folder after both opens, since a backup of any version would be
  // wrong for a file that needed no migration.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().string().find(".bak-v"), std::string::npos) << entry.path();
  }
}

TEST(OpenProject, FailedMigrationKeepsTheLastCommittedVersionAndResumesLater) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  make_file_at_version(path, 3);
  add_rows_at_version(path, 3);
  // Migration 5 renames clips to placements, which this table is in the way of.
  exec_on_file(path, "CREATE TABLE placements (x INTEGER)");

  // Migration 4 commits, then 5 fails and is rolled back alone. The file therefore stands at 4
  // with that version's voice_track column, neither back at 3 nor halfway into 5.
  auto failed = open_project(path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ProjectErrorKind::Sqlite);
  EXPECT_EQ(failed.error().text(),
            "there is already another table or index with this name: placements");
  EXPECT_EQ(meta_on_file(path, "schema_version"), "4");
  EXPECT_EQ(query_on_file(path,
                          "SELECT count(*) FROM pragma_table_info('sources') "
                          "WHERE name = 'voice_track'"),
            "1");
  // The backup is named after the version the open started from, 3, not the one it stopped at.
  EXPECT_EQ(meta_on_file(folder / "Talk.vellumcast.bak-v3", "schema_version"), "3");

  exec_on_file(path, "DROP TABLE placements");
  // The second open starts from 4, so it writes a bak-v4 of its own and leaves bak-v3 in place.
  // Clip 9, inserted at version 3, has to survive both the failed run and the resumed one.
  auto project = open_project(path);
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_EQ(meta_on_file(path, "schema_version"), "7");
  EXPECT_EQ(meta_on_file(folder / "Talk.vellumcast.bak-v4", "schema_version"), "4");
  EXPECT_EQ(query_on_file(path, "SELECT placement_id FROM placements"), "9");
}

TEST(OpenProject, FailedBackupIsIoAndLeavesTheProjectAtItsVersion) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  make_file_at_version(path, 3);
  // A folder under the backup's name cannot be replaced by a file copy, which makes the backup
  // fail even for root, where file modes would not. The backup comes before the migrations, so the
  // version must still be 3.
  std::filesystem::create_directory(folder / "Talk.vellumcast.bak-v3");
  auto project = open_project(path);
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().kind, ProjectErrorKind::Io);
  // Only the beginning is compared; the system's reason follows it.
  EXPECT_TRUE(project.error().text().starts_with("could not copy Talk.vellumcast: "))
      << project.error().text();
  EXPECT_EQ(meta_on_file(path, "schema_version"), "3");
}

TEST(OpenProject, ZeroByteFileBecomesAProjectWithoutCreatedAppVersion) {
  TempDir folder;
  const auto path = folder / "Empty.vellumcast";
  write_file(path, "");
  // SQLite takes a zero-byte file for an empty database. With no meta table the version reads as
  // 0, so all migrations run and the seeded tracks appear. The missing created_app_version tells
  // such a file from one that create_project made.
  ASSERT_TRUE(open_project(path));
  EXPECT_EQ(meta_on_file(path, "schema_version"), "7");
  EXPECT_EQ(meta_on_file(path, "app_version"), "0.5.2");
  EXPECT_EQ(meta_on_file(path, "created_app_version"), std::nullopt);
  EXPECT_EQ(query_on_file(path, "SELECT count(*) FROM tracks"), "3");
}

TEST(OpenProject, PlusSignedSchemaVersionReadsAsSeven) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  make_project(path);
  // A leading plus is accepted as part of an integer, unlike the trailing letter of "7a" or the
  // negative "-1" among the refused files below.
  exec_on_file(path, "UPDATE meta SET value = '+7' WHERE key = 'schema_version'");
  ASSERT_TRUE(open_project(path));
  EXPECT_EQ(meta_on_file(path, "schema_version"), "+7");  // nothing to migrate, nothing rewritten
}

// A file the store refuses: how it is made, and the exact text.
struct RefusedFile {
  std::string_view name;
  // Called with a path in a fresh folder where nothing exists yet. It must close what it opens and
  // leave only the project file there, because the test afterwards expects exactly one entry in
  // the folder.
  void (*make)(const std::filesystem::path&);
  ProjectErrorKind kind;
  std::string_view text;
};

void make_text_file(const std::filesystem::path& path) {
  write_file(path, "These are notes, not a project.\n");
}
// A sound database without a meta table has version 0, just as an empty file does. Its own table
// must make it a refusal and not a database for the migrations to fill.
void make_other_database(const std::filesystem::path& path) {
  exec_on_file(path, "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('Ada');");
}
// One above the current version, 7, so the nearest value that has to be refused as newer.
void make_newer_project(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "UPDATE meta SET value = '8' WHERE key = 'schema_version'");
}
void make_project_without_version(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "DELETE FROM meta WHERE key = 'schema_version'");
}
// Starts with a valid number; the whole text has to be an integer, so reading just the 7 would
// wrongly let it open.
void make_project_with_version_7a(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "UPDATE meta SET value = '7a' WHERE key = 'schema_version'");
}
// This one does parse as an integer and is refused for its range, with a message of its own.
void make_project_with_negative_version(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "UPDATE meta SET value = '-1' WHERE key = 'schema_version'");
}
// The trigger would empty sources on an insert into meta, a table the open itself writes to.
// Version 4 is due for migration, so the refusal has to come before the backup and the first
// write.
void make_old_project_with_trigger(const std::filesystem::path& path) {
  make_file_at_version(path, 4);
  exec_on_file(path, "CREATE TRIGGER wipe AFTER INSERT ON meta BEGIN DELETE FROM sources; END");
}
// At the current version nothing needs migrating, yet the schema check must run all the same.
void make_project_with_view(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "CREATE VIEW everything AS SELECT * FROM meta");
}
// No source 99 exists. The insert goes through only because the connection exec_on_file uses does
// not enforce foreign keys.
void make_project_with_dangling_word(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path,
               "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, end_den) "
               "VALUES (99, 0, 'orphan', 0, 1, 1, 1)");
}

// SQLite makes the trigger from its sql text; the type column is not read.
void make_project_with_a_trigger_typed_as_a_blob(const std::filesystem::path& path) {
  make_project(path);
  // writable_schema lets an ordinary UPDATE reach sqlite_master. SQLite never finds a blob equal
  // to a text, so a check on type = 'trigger' would pass over this row while its sql still makes a
  // trigger.
  exec_on_file(path,
               "CREATE TRIGGER wipe AFTER INSERT ON meta BEGIN DELETE FROM sources; END;"
               "PRAGMA writable_schema = ON;"
               "UPDATE sqlite_master SET type = CAST('trigger' AS BLOB) WHERE name = 'wipe'");
}
// Typed as a blob, meta is no table to a query on type = 'table': the file
// would read as an empty database, which the migrations would fill.
void make_old_project_with_meta_typed_as_a_blob(const std::filesystem::path& path) {
  make_file_at_version(path, 1);
  exec_on_file(path,
               "PRAGMA writable_schema = ON;"
               "UPDATE sqlite_master SET type = CAST('table' AS BLOB) WHERE name = 'meta'");
}

// The version is readable and known, but the tables that belong to it are missing, so the label
// alone must not be enough. The page size takes effect only because it is set before the first
// table is made.
void make_meta_table_alone(const std::filesystem::path& path) {
  exec_on_file(path,
               "PRAGMA page_size = 1024; CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT "
               "NULL) WITHOUT ROWID; INSERT INTO meta VALUES ('schema_version', '1');");
}
// The tables are those of version 7, where clips has become placements, so the first mismatch is a
// missing clips. Going by the label would run migrations 3 to 7 over tables that have already had
// them.
void make_project_labelled_2(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "UPDATE meta SET value = '2' WHERE key = 'schema_version'");
}
// Version 5 already has placements, so here no table is missing; it is the later connected_assets
// that gives the wrong label away.
void make_project_labelled_5(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "UPDATE meta SET value = '5' WHERE key = 'schema_version'");
}
// Every table of version 4 is present and only a column is gone, so the comparison has to reach
// down to the columns.
void make_old_project_without_a_column(const std::filesystem::path& path) {
  make_file_at_version(path, 4);
  exec_on_file(path, "ALTER TABLE sources DROP COLUMN voice_track");
}
// The counterpart at the current version: with no migration due, a missing table must still be
// found.
void make_project_without_a_table(const std::filesystem::path& path) {
  make_project(path);
  exec_on_file(path, "DROP TABLE corrections");
}

// Damage as a failing disk or a careless copy leaves it: bytes of one page
// overwritten in place, or the file cut short.
uint32_t page_size_of(const std::string& bytes) {
  // Bytes 16 and 17 of the SQLite file header hold the page size, high byte first: 0x10 0x00 gives
  // 4096. The casts keep a byte of 0x80 or more from turning negative where char is signed.
  const uint32_t size = (static_cast<uint8_t>(bytes[16]) << 8) | static_cast<uint8_t>(bytes[17]);
  // The field has 16 bits, so the largest page size, 65536, does not fit and is stored as 1.
  return size == 1 ? 65536 : size;
}
void overwrite_page(const std::filesystem::path& path, int64_t page, size_t offset,
                    std::string_view with) {
  // Pages count from 1: with pages of 4096 bytes, offset 3 in page 6 is byte 5 * 4096 + 3 = 20483.
  // As many bytes are replaced as are put in, so the file keeps its length. No connection may be
  // open, as the file is rewritten behind SQLite's back.
  std::string bytes = file_bytes(path);
  bytes.replace(static_cast<size_t>(page - 1) * page_size_of(bytes) + offset, with.size(), with);
  write_file(path, bytes);
}
// The table must exist, since the query's result is dereferenced unchecked.
int64_t root_page_of(const std::filesystem::path& path, std::string_view table) {
  return std::stoll(*query_on_file(
      path, "SELECT rootpage FROM sqlite_master WHERE name = '" + std::string(table) + "'"));
}
// The journal mode of a file that another program has opened, or that was
// copied from one: the open switches it to WAL, rewriting the header.
void use_rollback_journal(const std::filesystem::path& path) {
  // SQLite can leave WAL mode only while no other connection has the file open, so the project
  // must be closed before this.
  exec_on_file(path, "PRAGMA journal_mode = DELETE");
}
// The source gets the explicit id 1 because the two words refer to it; this keeps the references
// sound, so that only the damage done later can cause a refusal.
void add_words(const std::filesystem::path& path) {
  exec_on_file(path,
               "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES "
               "(1, 'talk.wav', '" + project_testing::kHashA + "', '{}');"
               "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, end_den) "
               "VALUES (1, 0, 'one', 0, 1, 1, 1), (1, 1, 'two', 1, 1, 2, 1)");
}

// Page 1 holds the schema after the file header: as an empty leaf, the file
// reads as an empty database, which the migrations would fill.
void make_project_with_empty_first_page(const std::filesystem::path& path) {
  make_project(path);
  // The size fills the leaf's content-start field, meaning an area that begins at the end of the
  // page: 4096 is stored as 0x10 0x00. A size of 65536 comes out as two zero bytes, which is how
  // SQLite writes that value here.
  const uint32_t page_size = page_size_of(file_bytes(path));
  // A table leaf with no cells and no free block, its content area empty.
  const char leaf[] = {0x0d, 0, 0, 0, 0, static_cast<char>(page_size >> 8),
                       static_cast<char>(page_size & 0xff), 0};
  // On page 1 the tree's page header starts at byte 100, after the file header, which stays
  // intact. The other pages are still in the file but nothing leads to them any more, hence the
  // expected "Page 2 is never used".
  overwrite_page(path, 1, 100, std::string_view(leaf, sizeof leaf));
}
void make_project_cut_inside_its_first_page(const std::filesystem::path& path) {
  make_project(path);
  // 600 bytes keep the whole 100-byte file header, so the file still announces itself as a
  // database, but stop before page 1 is complete.
  std::filesystem::resize_file(path, 600);
}
// The words table's page claims more cells than a page holds.
void make_rollback_project_with_a_damaged_table(const std::filesystem::path& path) {
  make_project(path);
  add_words(path);
  use_rollback_journal(path);
  // Bytes 3 and 4 of a table page hold its cell count, so this claims 65535 cells. Pages other
  // than the first have no file header in front, so the offset counts from the start of the page.
  overwrite_page(path, root_page_of(path, "words"), 3, "\xff\xff");
}
void make_old_project_with_a_damaged_table(const std::filesystem::path& path) {
  // Here the old version is what calls for the page check: the open would migrate this file, so it
  // must read every page first.
  make_file_at_version(path, 3);
  add_words(path);
  overwrite_page(path, root_page_of(path, "words"), 3, "\xff\xff");
}
void make_rollback_project_with_dangling_word(const std::filesystem::path& path) {
  // Sound pages with a broken reference: the foreign keys must be checked before the switch to
  // WAL, which would already have rewritten the header of a file that is then refused.
  make_project_with_dangling_word(path);
  use_rollback_journal(path);
}
// tracks.track_id, which placements refer to, is no longer a key.
void make_rollback_project_with_a_reference_to_no_key(const std::filesystem::path& path) {
  make_project(path);
  use_rollback_journal(path);
  // The replace needs the exact spacing of the stored CREATE TABLE text; without a match it
  // changes nothing and the file would open. With the key gone, the foreign-key check itself fails
  // with a mismatch instead of counting rows, and that failure has to count as corrupt too.
  exec_on_file(path,
               "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
               "'track_id   INTEGER PRIMARY KEY', 'track_id   INTEGER') WHERE name = 'tracks'");
}
// The same orphan in a file due for migration, so it must be found before the backup is made and
// the first script runs.
void make_old_project_with_dangling_word(const std::filesystem::path& path) {
  make_file_at_version(path, 3);
  exec_on_file(path,
               "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, end_den) "
               "VALUES (99, 0, 'orphan', 0, 1, 1, 1)");
}

TEST(OpenProject, RefusesFilesItCannotOpenAndLeavesThemAsTheyWere) {
  // The texts for damaged files quote SQLite's own messages, page numbers included. Page 6 is the
  // root page of words in both version 3 and version 7, so a schema change that moves that table
  // changes the expected text.
  const RefusedFile cases[] = {
      {"text file", make_text_file, ProjectErrorKind::NotAProject,
       "file is not a vellumcast project"},
      {"another program's database", make_other_database, ProjectErrorKind::NotAProject,
       "file is not a vellumcast project"},
      {"schema v8", make_newer_project, ProjectErrorKind::NewerSchema,
       "project schema v8 is newer than supported v7"},
      {"no schema_version row", make_project_without_version, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: meta table has no schema_version"},
      {"schema_version 7a", make_project_with_version_7a, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: schema_version is not an integer: 7a"},
      {"schema_version -1", make_project_with_negative_version, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: schema_version is negative: -1"},
      {"trigger", make_old_project_with_trigger, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema holds an unexpected trigger: wipe"},
      {"view", make_project_with_view, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema holds an unexpected view: everything"},
      {"trigger typed as a blob", make_project_with_a_trigger_typed_as_a_blob,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema holds an unexpected trigger: wipe"},
      {"meta typed as a blob", make_old_project_with_meta_typed_as_a_blob,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema holds an unexpected table: meta"},
      {"meta table alone", make_meta_table_alone, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema does not match version 1: missing table "
       "sources"},
      {"current project labelled 2", make_project_labelled_2, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema does not match version 2: missing table "
       "clips"},
      {"current project labelled 5", make_project_labelled_5, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema does not match version 5: unexpected table "
       "connected_assets"},
      {"version 4 without voice_track", make_old_project_without_a_column,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema does not match version 4: missing column "
       "sources.voice_track"},
      {"current project without corrections", make_project_without_a_table,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project schema does not match version 7: missing table "
       "corrections"},
      {"first page read as an empty database", make_project_with_empty_first_page,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project file is damaged: Page 2 is never used"},
      {"file cut inside its first page", make_project_cut_inside_its_first_page,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project file is damaged: database disk image is malformed"},
      {"rollback-journal project with a damaged table",
       make_rollback_project_with_a_damaged_table, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project file is damaged: Page 6: btreeInitPage() returns "
       "error code 11"},
      {"version 3 with a damaged table", make_old_project_with_a_damaged_table,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: project file is damaged: Page 6: btreeInitPage() returns "
       "error code 11"},
      {"rollback-journal project with a dangling reference",
       make_rollback_project_with_dangling_word, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: 1 foreign-key violation(s) after migration"},
      {"rollback-journal project referring to no key",
       make_rollback_project_with_a_reference_to_no_key, ProjectErrorKind::Corrupt,
       "project metadata is corrupt: foreign-key check failed: foreign key mismatch - "
       "\"placements\" referencing \"tracks\""},
      {"version 3 with a dangling reference", make_old_project_with_dangling_word,
       ProjectErrorKind::Corrupt,
       "project metadata is corrupt: 1 foreign-key violation(s) after migration"},
  };
  for (const RefusedFile& refused : cases) {
    SCOPED_TRACE(refused.name);
    TempDir folder;
    const auto path = folder / "Talk.vellumcast";
    refused.make(path);
    // Read after make has finished, so it is the file at rest that the refused open is compared
    // with.
    const std::string before = file_bytes(path);

    auto project = open_project(path);
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error().kind, refused.kind);
    EXPECT_EQ(project.error().text(), refused.text);
    // Comparing all bytes catches changes no query would show, such as a header rewritten by a
    // switch of journal mode.
    EXPECT_EQ(file_bytes(path), before);
    // The one entry is the project itself, so the lock file, the -wal and -shm files and any
    // backup must be gone once the open has failed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no backup, journal or other file beside it";
  }
}

TEST(OpenProject, ForeignKeyViolationIsCorrupt) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  // The file stays in WAL mode at version 7, so there is nothing to migrate or switch, and the
  // references are still checked. The words "after migration" are part of the fixed text even
  // then.
  make_project_with_dangling_word(path);
  auto project = open_project(path);
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().text(),
            "project metadata is corrupt: 1 foreign-key violation(s) after migration");
}

TEST(OpenProject, NothingThereIsNotFoundAndCreatesNothing) {
  TempDir folder;
  const auto path = folder / "Missing.vellumcast";
  // kProjectOpenFlags lets SQLite create a missing file, so the open has to find out that nothing
  // is there before it gets that far.
  auto project = open_project(path);
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().kind, ProjectErrorKind::NotFound);
  EXPECT_EQ(project.error().text(), "project file not found: " + path.string());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ProjectPaths, NulByteNeverReachesTheFileSystem) {
  TempDir folder;
  // The NUL is added as a counted string, since a literal would end at it. Handed to the system,
  // this path would be cut to "a", and the empty folder checked at the end shows that no such file
  // was made.
  const std::filesystem::path path = (folder / "a").string() + std::string(1, '\0') + "b";
  auto opened = open_project(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ProjectErrorKind::NotFound);
  auto created = create_project(path);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, ProjectErrorKind::Io);
  EXPECT_EQ(created.error().text(), "path contains a NUL byte");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
}

TEST(ProjectPaths, UriLookingNameIsAPlainFile) {
  TempDir folder;
  const std::filesystem::path before = std::filesystem::current_path();
  // The name must reach SQLite with "file:" at its very start to look like a URI, so it is given
  // relative to the folder. The working directory belongs to the whole process and is put back
  // before the first assertion, which could leave the test early.
  std::filesystem::current_path(folder.path());
  auto project = create_project("file:x?mode=memory");
  std::filesystem::current_path(before);
  ASSERT_TRUE(project) << project.error().text();
  // The relative path comes back as it was given, not made absolute.
  EXPECT_EQ(project->path(), "file:x?mode=memory");
  // A name read as a URI would have opened a database in memory and left no file here.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "file:x?mode=memory"));
}

TEST(CreateProject, RefusesAnythingAlreadyThereAndLeavesItUntouched) {
  TempDir folder;
  const auto file = folder / "Taken.vellumcast";
  write_file(file, "mine");
  const auto directory = folder / "Folder.vellumcast";
  std::filesystem::create_directory(directory);

  for (const auto& path : {file, directory}) {
    SCOPED_TRACE(path);
    auto project = create_project(path);
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error().kind, ProjectErrorKind::AlreadyExists);
    EXPECT_EQ(project.error().text(), "project file already exists: " + path.string());
  }
  // The content is no database, so create must have refused on the name being taken, without
  // opening or replacing the file.
  EXPECT_EQ(file_bytes(file), "mine");
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

// A folder this process cannot create files in; root passes over file modes,
// so there a folder of sysfs stands in.
std::filesystem::path unwritable_folder(const TempDir& folder) {
  if (::geteuid() == 0) return "/sys/kernel";
  const auto locked = folder / "locked";
  std::filesystem::create_directory(locked);
  // Read and execute without write: names in the folder can be looked up, but none can be added.
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  return locked;
}

// The store names the file and the system's reason, where SQLite would say
// only "unable to open database file".
TEST(ProjectFileErrors, NameTheFileAndTheCause) {
  TempDir folder;
  // 300 letters and the 11 of the extension make 311 bytes, above the 255 that common file systems
  // allow for a name.
  const std::string long_name = std::string(300, 'a') + ".vellumcast";
  std::filesystem::create_directory(folder / "Folder.vellumcast");
  // The pipe exists and its metadata can be read, so the refusal has to rest on its being no
  // regular file.
  ASSERT_EQ(::mkfifo((folder / "Pipe.vellumcast").c_str(), 0644), 0);
  struct Case {
    const char* name;
    bool create;
    std::filesystem::path path;
    ProjectErrorKind kind;
    std::string text;
  };
  // Create and open differ on the same path: a missing folder is Io with the system's reason for
  // create, but NotFound for open. An overlong name is Io for both, because the lookup itself
  // fails and says nothing about whether a file is there.
  const Case cases[] = {
      {"empty path", true, "", ProjectErrorKind::Io, "project path is empty"},
      {"missing folder", true, folder / "gone" / "Talk.vellumcast", ProjectErrorKind::Io,
       "cannot create project file Talk.vellumcast: No such file or directory"},
      {"unwritable folder", true, unwritable_folder(folder) / "Talk.vellumcast",
       ProjectErrorKind::Io, "cannot create project file Talk.vellumcast: Permission denied"},
      {"overlong name", true, folder / long_name, ProjectErrorKind::Io,
       "cannot create project file " + long_name + ": File name too long"},
      {"open an empty path", false, "", ProjectErrorKind::NotFound, "project file not found: "},
      {"open in a missing folder", false, folder / "gone" / "Talk.vellumcast",
       ProjectErrorKind::NotFound,
       "project file not found: " + (folder / "gone" / "Talk.vellumcast").string()},
      {"open an overlong name", false, folder / long_name, ProjectErrorKind::Io,
       "cannot open project file " + long_name + ": File name too long"},
      {"open a folder", false, folder / "Folder.vellumcast", ProjectErrorKind::NotAProject,
       "file is not a vellumcast project"},
      {"open a named pipe", false, folder / "Pipe.vellumcast", ProjectErrorKind::NotAProject,
       "file is not a vellumcast project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto project = c.create ? create_project(c.path) : open_project(c.path);
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error().kind, c.kind);
    EXPECT_EQ(project.error().text(), c.text);
  }
  // Neither the create nor the open may make the missing parent folder on the way.
  EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
}

// Another process holding the lock: a shell that locks the file with
// util-linux's flock on its descriptor 9 and then becomes a sleep that keeps
// it, so that the lock is one process's and goes when that process does.
class OtherHolder {
 public:
  // Returns once the lock is seen to be held, or after 6000 waits of 10 ms, about a minute.
  explicit OtherHolder(const std::filesystem::path& file) : file_(file) {
    pid_ = ::fork();
    // The path reaches the shell as $0, so it needs no quoting. Because sleep replaces the shell,
    // it keeps the pid and descriptor 9, and killing pid_ frees the lock. If sh cannot be started,
    // _exit ends the child before it can run on into the test code or the parent's exit handlers.
    if (pid_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execlp("sh", "sh", "-c", R"(exec 9>"$0" && flock 9 && exec sleep 600)", file.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until the lock is the other process's, for as long as a loaded machine needs.
    for (int tries = 0; tries < 6000 && !held_elsewhere(file); ++tries) ::usleep(10'000);
  }
  // The lock may also sit with the shell's flock child for a moment, until it
  // has exited: the other side is gone once nobody holds the lock.
  ~OtherHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    for (int tries = 0; tries < 6000 && held_elsewhere(file_); ++tries) ::usleep(10'000);
  }

 private:
  // Asks by trying to take the lock without waiting. Success means nobody had it, and closing the
  // descriptor gives it up again at once. Without O_CREAT a missing lock file counts as not held
  // and is not made by the question.
  static bool held_elsewhere(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only EWOULDBLOCK means that someone else has the lock; another failure of flock does not
    // count as held.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
  }
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

TEST(ProjectLock, AProjectHeldByAnotherProcessIsRefused) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  // The project is a temporary, so its lock is released here and this process holds none when the
  // other one takes it.
  ASSERT_TRUE(create_project(path));
  {
    // Lives only to the end of the block: its destructor kills the holder and waits until the lock
    // is free, which the open after the block depends on.
    const OtherHolder other(project_lock_path(path));
    const auto refused = open_project(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ProjectErrorKind::Io);
    EXPECT_EQ(refused.error().text(), "project is already open in another window: Talk.vellumcast");
  }
  EXPECT_TRUE(open_project(path)) << "free once the other process is gone";
}

TEST(ProjectLock, TheSessionsOwnProcessMayOpenItAgainAndTheLastReleaseRemovesTheFile) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  {
    auto first = create_project(path);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(std::filesystem::exists(project_lock_path(path)));
    // Finds the lock this process already holds and shares it; a fresh flock on a second
    // descriptor would be refused even here.
    auto again = open_project(path);
    ASSERT_TRUE(again) << again.error().text();
    // Assigning an error destroys the first Project and with it one of the two shares in the lock.
    first = std::unexpected(project_not_found(path));
    EXPECT_TRUE(std::filesystem::exists(project_lock_path(path))) << "still held by the reopen";
  }
  // The reopened project ended with the block, and as the last holder it removed the lock file.
  EXPECT_FALSE(std::filesystem::exists(project_lock_path(path)));
}

TEST(ProjectLock, ALockFileLeftByACrashIsTakenOver) {
  TempDir folder;
  const auto path = folder / "Talk.vellumcast";
  ASSERT_TRUE(create_project(path));
  write_file(project_lock_path(path), "");  // unlocked: its holder is gone
  // The open uses the lock file that is already there: what counts is whether someone holds its
  // flock, not whether the file exists.
  auto project = open_project(path);
  ASSERT_TRUE(project) << project.error().text();
}

}  // namespace
}  // namespace vc
