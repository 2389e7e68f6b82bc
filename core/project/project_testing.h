// Helpers for the project store's tests: file bytes, raw SQL on a file, and project files at an
// older schema version made by the same migration scripts the store runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/json/error.h"
#include "core/project/project.h"
#include "core/project/schema.h"
#include "core/project/sqlite.h"

namespace vc::project_testing {

using vc::testing::TempDir;

// Content hashes of two distinct files, as the sources table holds them.
inline const std::string kHashA(64, 'a');
inline const std::string kHashB(64, 'b');

// "ok", or the text of the error a read gave.
template <class T>
std::string outcome(const std::expected<T, JsonError>& read) {
  return read ? "ok" : read.error().text();
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A plain connection to the file, with none of the project's settings.
inline SqliteConnection raw_connection(const std::filesystem::path& path) {
  auto connection = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) throw std::runtime_error(connection.error().message);
  // Tests need no durability; without it a test makes no fsync.
  if (!connection->execute_batch("PRAGMA synchronous = OFF")) throw std::runtime_error("pragma");
  return std::move(*connection);
}

// Runs SQL that must succeed.
inline void exec(SqliteConnection& connection, std::string_view sql) {
  auto ran = connection.execute_batch(sql);
  ASSERT_TRUE(ran) << sql << ": " << ran.error().message;
}

inline void exec_on_file(const std::filesystem::path& path, std::string_view sql) {
  SqliteConnection connection = raw_connection(path);
  exec(connection, sql);
}

// The first column of the first row as text; none for no row or NULL.
inline std::optional<std::string> query_on_file(const std::filesystem::path& path,
                                                std::string_view sql) {
  SqliteConnection connection = raw_connection(path);
  auto statement = connection.prepare(sql);
  if (!statement) throw std::runtime_error(statement.error().message);
  auto row = statement->step();
  if (!row) throw std::runtime_error(row.error().message);
  if (!*row || statement->column_is_null(0)) return std::nullopt;
  return std::string(statement->column_text(0));
}

// Every row as its columns' text joined by "|".
inline std::vector<std::string> query_rows(SqliteConnection& connection, std::string_view sql) {
  std::vector<std::string> out;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << statement.error().message;
  while (statement) {
    auto row = statement->step();
    if (!row || !*row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      line += (i > 0 ? "|" : "") + std::string(statement->column_text(i));
    }
    out.push_back(line);
  }
  return out;
}

inline std::optional<std::string> meta_on_file(const std::filesystem::path& path,
                                               std::string_view key) {
  return query_on_file(path, "SELECT value FROM meta WHERE key = '" + std::string(key) + "'");
}

// A file as a build that stopped at `version` wrote it: scripts 1..version and
// the schema_version row.
inline void make_file_at_version(const std::filesystem::path& path, int64_t version) {
  SqliteConnection connection = raw_connection(path);
  exec(connection, "BEGIN");
  for (int64_t n = 1; n <= version; ++n) exec(connection, migration_script(n));
  exec(connection, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', '" +
                       std::to_string(version) + "')");
  exec(connection, "COMMIT");
}

// A fresh project, closed again.
inline void make_project(const std::filesystem::path& path) {
  auto project = create_project(path);
  if (!project) throw std::runtime_error(project.error().text());
}

// A test over one fresh project file, open for the whole test.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_project(folder_ / "show.vellumcast");
    ASSERT_TRUE(created) << created.error().text();
    project_.emplace(std::move(*created));
  }
  Project& project() { return *project_; }

  TempDir folder_;
  std::optional<Project> project_;
};

}  // namespace vc::project_testing
