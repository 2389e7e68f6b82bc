#include "core/project/undo_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::exec;
using project_testing::TempDir;

void set_cursor_text(Project& project, std::string_view text) {
  auto statement = project.connection().prepare(
      "INSERT OR REPLACE INTO meta (key, value) VALUES ('undo_cursor', ?1)");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind(1, text));
  ASSERT_TRUE(statement->run());
}

TEST(ReadUndoCursor, ReadsUnsignedDecimalAndRefusesAnythingElse) {
  TempDir folder;
  auto project = create_project(folder / "show.vellumcast");
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_EQ(read_undo_cursor(*project), 0u) << "a missing key";

  struct Case {
    std::string_view text;
    std::expected<uint64_t, std::string> cursor;  // the error's text
  };
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"+12", 12},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616",
       std::unexpected(
           R"(project metadata is corrupt: invalid undo_cursor: "18446744073709551616")")},
      {" 12", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: " 12")")},
      {"-12", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "-12")")},
      {"12a", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "12a")")},
      {"+", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "+")")},
      {"", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "")")},
      {"x\n\xff", std::unexpected("project metadata is corrupt: invalid undo_cursor: "
                                  "\"x\\n\xEF\xBF\xBD\"")},
  };
  for (const Case& c : cases) {
    set_cursor_text(*project, c.text);
    auto cursor = read_undo_cursor(*project);
    if (c.cursor) {
      EXPECT_EQ(cursor, *c.cursor) << c.text;
    } else {
      ASSERT_FALSE(cursor) << c.text;
      EXPECT_EQ(cursor.error().kind, ProjectErrorKind::Corrupt);
      EXPECT_EQ(cursor.error().text(), c.cursor.error());
    }
  }
}

TEST(ReadUndoCursor, AValueThatIsNotTextIsADatabaseError) {
  TempDir folder;
  auto project = create_project(folder / "show.vellumcast");
  ASSERT_TRUE(project) << project.error().text();
  exec(project->connection(), "INSERT INTO meta (key, value) VALUES ('undo_cursor', x'31')");
  auto cursor = read_undo_cursor(*project);
  ASSERT_FALSE(cursor);
  EXPECT_EQ(cursor.error().kind, ProjectErrorKind::Sqlite);
}

}  // namespace
}  // namespace vc
