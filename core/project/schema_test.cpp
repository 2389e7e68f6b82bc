/*
 * Runs the migration scripts in real SQLite files and checks what they enforce and what
 * schema_mismatch makes of the result. One test tries single inserts against the current schema;
 * the others build files at chosen versions and compare them, by constraint, by schema text or by
 * the names of tables and columns. The last test ties the two halves of the schema code together:
 * it reads the names back from a file of each version and expects the list kept beside the scripts
 * to agree.
 */
#include "core/project/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/project/project.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::exec;
using project_testing::make_file_at_version;
using project_testing::raw_connection;
using project_testing::TempDir;

using project_testing::kHashA;
using project_testing::kHashB;

// One statement and whether the schema should take it; the name only labels a failure.
struct InsertCase {
  std::string_view name;
  std::string sql;
  // When false, the insert has to fail on a constraint; another kind of error, such as a syntax
  // error, fails the test.
  bool accepted;
};

// Each statement runs alone, on top of one source (hash a...a, id 1), one word
// (id 1) and one image asset (hash b...b), and is rolled back afterwards.
TEST(ProjectSchema, ConstraintsOfTheCurrentVersion) {
  TempDir folder;
  auto project = create_project(folder / "Talk.vellumcast");
  ASSERT_TRUE(project) << project.error().text();
  SqliteConnection& connection = project->connection();
  // These rows give the cases something to refer to and to collide with: source 1 for the foreign
  // keys, seq 0 for the repeated seq, and both hashes for the UNIQUE checks.
  exec(connection,
       "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES (1, 'a.wav', '" +
           kHashA +
           "', '{}');"
           "INSERT INTO words (word_id, source_id, seq, text, start_num, start_den, end_num, "
           "end_den) VALUES (1, 1, 0, 'one', 0, 1, 1, 1);"
           "INSERT INTO connected_assets (kind, rel_path, content_hash, byte_len, width, height) "
           "VALUES ('image', 'logo.png', '" +
           kHashB + "', 10, 4, 4);");

  // This and the next prefixes stop inside VALUES, and each case appends the part under test. Seq
  // 1 is free, so only the times can get a word refused.
  const std::string word =
      "INSERT INTO words (source_id, seq, text, start_num, start_den, "
      "end_num, end_den) VALUES (1, 1, 'w', ";
  const std::string region =
      "INSERT INTO non_speech_regions (source_id, start_num, start_den, "
      "end_num, end_den) VALUES (1, ";
  // Track 2 is the audio row that script 1 seeds.
  const std::string placement =
      "INSERT INTO placements (track_id, source_id, position, axis_num, "
      "axis_den, src_in_num, src_in_den, src_out_num, src_out_den) "
      "VALUES (2, 1, 0, 0, 1, ";
  const std::string state =
      "INSERT INTO region_states (state, start_num, start_den, end_num, "
      "end_den) VALUES ('struck', ";
  const std::string asset =
      "INSERT INTO connected_assets (kind, rel_path, content_hash, byte_len, "
      "width, height, duration_num, duration_den) VALUES (";
  const std::string source = "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES (";
  // Used by no seeded row, so a refusal cannot come from a repeated hash by accident.
  const std::string hash_c(64, 'c');

  // Times are numerator, denominator pairs. A word from 2/3 to 1/3 fails because 2 * 3 <= 1 * 3 is
  // false, and the region from 1/2 to 2/4 shows that equal times are caught across different
  // denominators. The word of source 7 is refused only while the connection enforces foreign keys.
  // For assets, being an image must coincide with having no duration, so an image with one and a
  // video without one both fail.
  const InsertCase cases[] = {
      {"zero-width word", word + "1, 2, 1, 2)", true},
      {"word ending before it starts", word + "2, 3, 1, 3)", false},
      {"word with a zero denominator", word + "0, 0, 1, 1)", false},
      {"word with a negative numerator", word + "-1, 1, 1, 1)", false},
      {"word repeating a seq",
       "INSERT INTO words (source_id, seq, text, start_num, start_den, "
       "end_num, end_den) VALUES (1, 0, 'w', 0, 1, 1, 1)",
       false},
      {"word of an unknown source",
       "INSERT INTO words (source_id, seq, text, start_num, "
       "start_den, end_num, end_den) VALUES (7, 0, 'w', 0, 1, 1, 1)",
       false},
      {"region", region + "0, 1, 1, 2)", true},
      {"zero-length region", region + "1, 2, 2, 4)", false},
      {"region of unknown kind",
       "INSERT INTO non_speech_regions (source_id, kind, start_num, "
       "start_den, end_num, end_den) VALUES (1, 'noise', 0, 1, 1, 1)",
       false},
      {"placement", placement + "0, 1, 5, 1)", true},
      {"zero-length placement", placement + "3, 1, 3, 1)", false},
      {"region state", state + "0, 1, 1, 1)", true},
      {"zero-length region state", state + "1, 1, 1, 1)", false},
      {"image", asset + "'image', 'b.png', '" + hash_c + "', 1, 1, 1, NULL, NULL)", true},
      {"image with a duration", asset + "'image', 'b.png', '" + hash_c + "', 1, 1, 1, 5, 1)",
       false},
      {"video", asset + "'video', 'b.mp4', '" + hash_c + "', 1, 1, 1, 5, 1)", true},
      {"video without a duration",
       asset + "'video', 'b.mp4', '" + hash_c + "', 1, 1, 1, NULL, NULL)", false},
      {"asset repeating a hash", asset + "'image', 'c.png', '" + kHashB + "', 1, 1, 1, NULL, NULL)",
       false},
      {"asset of zero width", asset + "'image', 'c.png', '" + hash_c + "', 1, 0, 1, NULL, NULL)",
       false},
      {"source repeating a hash", source + "'b.wav', '" + kHashA + "', '{}')", false},
      {"source with an absolute path", source + "'C:/media/b.wav', '" + hash_c + "', '{}')", true},
      {"source with an empty path", source + "'', '" + hash_c + "', '{}')", false},
      {"source with an upper-case hash", source + "'b.wav', '" + std::string(64, 'A') + "', '{}')",
       false},
      {"source with a short hash", source + "'b.wav', 'abc', '{}')", false},
      {"source with a probe that is not JSON", source + "'b.wav', '" + hash_c + "', '{')", false},
      {"track of unknown kind", "INSERT INTO tracks (kind, position) VALUES ('subtitle', 5)",
       false},
      {"undo entry of unknown origin",
       "INSERT INTO undo_log (kind, origin, command_json, inverse_json) VALUES ('k', 'mouse', "
       "'{}', '{}')",
       false},
      {"undo entry with a timeline record that is not JSON",
       "INSERT INTO undo_log (kind, command_json, inverse_json, timeline_json) VALUES ('k', '{}', "
       "'{}', 'x')",
       false},
  };
  for (const InsertCase& insert : cases) {
    SCOPED_TRACE(insert.name);
    // Never committed, so it ends with each pass of the loop. Without it the accepted image would
    // stay and the accepted video, which has the same hash, would break the UNIQUE rule.
    auto transaction = SqliteTransaction::begin(connection);
    ASSERT_TRUE(transaction);
    auto ran = connection.execute_batch(insert.sql);
    EXPECT_EQ(ran.has_value(), insert.accepted) << (ran ? "" : ran.error().message);
    if (!ran) {
      // The primary code is the same for CHECK, UNIQUE and foreign key failures, so one comparison
      // serves all the refused cases.
      EXPECT_EQ(ran.error().primary_code(), SQLITE_CONSTRAINT) << ran.error().message;
    }
  }
}

TEST(ProjectSchema, EarlyVersionsRefuseAbsolutePathsThatVersionThreeAdmits) {
  TempDir folder;
  const auto path = folder / "Old.vellumcast";
  make_file_at_version(path, 2);
  SqliteConnection connection = raw_connection(path);
  // One path for each pattern in the version 1 CHECK: a leading slash, one character and a colon,
  // and a leading backslash.
  for (const std::string_view rel_path : {"/media/a.wav", "C:/media/a.wav", "\\\\share\\a.wav"}) {
    SCOPED_TRACE(rel_path);
    auto statement = connection.prepare(
        "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES (?1, "
        "?2, '{}')");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind(1, rel_path));
    ASSERT_TRUE(statement->bind(2, std::string_view(kHashA)));
    auto ran = statement->run();
    ASSERT_FALSE(ran);
    // The extended code proves that the CHECK refused the row. As each attempt uses the same hash,
    // a UNIQUE failure would otherwise look alike.
    EXPECT_EQ(ran.error().code, SQLITE_CONSTRAINT_CHECK);
  }
  // Applied by hand to the same file. The insert after it can reuse kHashA because the refused
  // attempts stored nothing.
  exec(connection, migration_script(3));
  exec(connection,
       "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES "
       "('C:/media/a.wav', '" +
           kHashA + "', '{}')");
}

TEST(ProjectSchema, VersionSixChangesNothingButTheVersion) {
  TempDir folder;
  const auto five = folder / "five.vellumcast";
  const auto six = folder / "six.vellumcast";
  make_file_at_version(five, 5);
  make_file_at_version(six, 6);
  // Joins the full CREATE statements, so a changed constraint or index would show and not just a
  // changed name. Sorting by name makes the text independent of creation order.
  const auto schema = [](const std::filesystem::path& path) {
    return project_testing::query_on_file(path,
                                          "SELECT group_concat(sql, ';') FROM "
                                          "(SELECT sql FROM sqlite_master ORDER BY name)");
  };
  EXPECT_EQ(schema(five), schema(six));
}

// The tables and columns a file made by the scripts holds.
FileSchema schema_of(const std::filesystem::path& path) {
  SqliteConnection connection = raw_connection(path);
  auto statement = connection.prepare(
      "SELECT m.name, x.name FROM sqlite_master AS m, pragma_table_xinfo(m.name) AS x "
      "WHERE m.type = 'table'");
  EXPECT_TRUE(statement);
  FileSchema schema;
  // A failing step ends the loop as the last row does; the listing would then be short and show up
  // as a missing table or column.
  while (statement && statement->step().value_or(false)) {
    schema[std::string(statement->column_text(0))].emplace(statement->column_text(1));
  }
  return schema;
}

TEST(ProjectSchema, EveryVersionHoldsTheSchemaOfItsTableAndNoOther) {
  TempDir folder;
  // One slot more than there are versions, so that made[n] is version n; slot 0 stays empty.
  std::vector<FileSchema> made(kSupportedSchemaVersion + 1);
  for (int64_t version = 1; version <= kSupportedSchemaVersion; ++version) {
    const auto path = folder / ("v" + std::to_string(version) + ".vellumcast");
    make_file_at_version(path, version);
    made[static_cast<size_t>(version)] = schema_of(path);
    EXPECT_EQ(schema_mismatch(made[static_cast<size_t>(version)], version), std::nullopt)
        << version;
  }
  // A file labelled with an older version than its schema has; 6 adds nothing to 5.
  EXPECT_EQ(schema_mismatch(made[4], 3), "unexpected column sources.voice_track");
  EXPECT_EQ(schema_mismatch(made[6], 5), std::nullopt);
  // Version 7 is tried first; its only addition to 6 is this table.
  EXPECT_EQ(schema_mismatch(made[7], 6), "unexpected table connected_assets");
  // Version 5 renamed clips, and what is missing is reported before what is unexpected.
  EXPECT_EQ(schema_mismatch(made[5], 4), "missing table clips");
  // Tables and columns of no version are let be; a table a later version adds,
  // in another shape, is left for that migration to meet.
  FileSchema extra = made[3];
  extra["notes"] = {"text"};
  extra["sources"].emplace("colour");
  // A later version's table name with the wrong column. The file also lacks sources.voice_track,
  // so no version from 4 on fits in full and nothing is reported.
  extra["placements"] = {"x"};
  EXPECT_EQ(schema_mismatch(extra, 3), std::nullopt);
  FileSchema without = made[7];
  // start_sec is generated, so this also shows that generated columns are required like stored
  // ones.
  without["words"].erase("start_sec");
  EXPECT_EQ(schema_mismatch(without, 7), "missing column words.start_sec");
}

}  // namespace
}  // namespace vc
