/*
 * Runs the SQLite layer against real in-memory databases, a new one for each test, so no table,
 * cached statement or transaction carries over. Inner blocks decide when a statement or
 * transaction is dropped, and that drop is what returns it to the cache or rolls it back. The
 * cache test also asks SQLite itself, through sqlite3_next_stmt, which statements the connection
 * still holds.
 */
#include "core/project/sqlite.h"

#include <gtest/gtest.h>

#include <string>

#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::exec;
using project_testing::TempDir;

// Throws because ASSERT_TRUE needs a function returning void; gtest reports the exception as a
// failure of the calling test.
SqliteConnection memory_connection() {
  auto connection = SqliteConnection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) throw std::runtime_error(connection.error().message);
  return std::move(*connection);
}

TEST(Sqlite, BindsAndReadsEveryValueTypeExactly) {
  SqliteConnection connection = memory_connection();
  exec(connection, "CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT)");
  // The length is passed because a plain literal would end at the NUL, leaving only the 3 bytes
  // before it.
  const std::string text("a'b\0c\"", 6);  // quotes and a NUL reach SQL only as a value
  {
    auto insert = connection.prepare_cached("INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, int64_t{INT64_MIN}));
    ASSERT_TRUE(insert->bind(2, 0.1));
    ASSERT_TRUE(insert->bind(3, std::string_view(text)));
    ASSERT_TRUE(insert->bind(4, std::optional<std::string_view>()));
    ASSERT_TRUE(insert->run());
  }
  auto select = connection.prepare("SELECT i, r, s, n FROM t");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->step(), true);
  EXPECT_EQ(select->column_int64(0), INT64_MIN);
  // 0.1 has no exact binary form, so plain equality holds only if the very same double comes back.
  EXPECT_EQ(select->column_double(1), 0.1);
  EXPECT_EQ(select->column_text(2), text);
  EXPECT_TRUE(select->column_is_null(3));
  EXPECT_EQ(select->step(), false);
}

TEST(Sqlite, CacheKeepsSixteenStatementsAndReturnsThemReset) {
  SqliteConnection connection = memory_connection();
  sqlite3_stmt* first = nullptr;
  {
    auto statement = connection.prepare_cached("SELECT ?1");
    ASSERT_TRUE(statement);
    // A bare 5 would not compile: it converts equally well to the int64_t and the double overload.
    ASSERT_TRUE(statement->bind(1, int64_t{5}));
    ASSERT_EQ(statement->step(), true);  // left mid-row: going back resets it
    first = sqlite3_next_stmt(connection.handle(), nullptr);
  }
  {
    auto again = connection.prepare_cached("SELECT ?1");
    ASSERT_TRUE(again);
    EXPECT_EQ(sqlite3_next_stmt(connection.handle(), nullptr), first);  // still the only one
    ASSERT_EQ(again->step(), true);
    EXPECT_TRUE(again->column_is_null(0));  // bindings cleared
  }
  // Each temporary goes back at the end of its own check, so with SELECT ?1 the cache is handed 21
  // different texts and must finalise five of them to leave 16.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(connection.prepare_cached("SELECT " + std::to_string(i)));
  }
  int prepared = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(connection.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(connection.handle(), s)) {
    ++prepared;
  }
  EXPECT_EQ(prepared, 16);
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  SqliteConnection connection = memory_connection();
  exec(connection, "CREATE TABLE t (x INTEGER)");
  {
    auto transaction = SqliteTransaction::begin(connection);
    ASSERT_TRUE(transaction);
    exec(connection, "INSERT INTO t VALUES (1)");
    EXPECT_TRUE(connection.in_transaction());
  }
  EXPECT_FALSE(connection.in_transaction());
  EXPECT_EQ(query_int64(connection, "SELECT count(*) FROM t"), 0);
  {
    auto transaction = SqliteTransaction::begin(connection);
    ASSERT_TRUE(transaction);
    exec(connection, "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(transaction->commit());
  }
  // Only the committed 2 is left; the 1 went with the first transaction.
  EXPECT_EQ(query_int64(connection, "SELECT count(*) FROM t"), 1);
}

TEST(Sqlite, FailuresCarrySqlitesCodeAndText) {
  SqliteConnection connection = memory_connection();
  exec(connection, "CREATE TABLE t (x INTEGER UNIQUE)");
  ASSERT_TRUE(execute_with_text_param(connection, "INSERT INTO t VALUES (?1)", "1"));
  auto repeated = execute_with_text_param(connection, "INSERT INTO t VALUES (?1)", "1");
  ASSERT_FALSE(repeated);
  // Equality covers every field, so the extended code must be kept and system_errno must stay 0.
  EXPECT_EQ(repeated.error(),
            (SqliteError{SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.x"}));
  auto none = query_text(connection, "SELECT x FROM t WHERE x = 9");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Query returned no rows");
  auto blob = query_optional_text(connection, "SELECT x'00'");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().code, SQLITE_MISMATCH);
  EXPECT_EQ(query_optional_text(connection, "SELECT 'v' WHERE ?1 = 'k'", "k"), "v");
  EXPECT_EQ(query_optional_text(connection, "SELECT 'v' WHERE ?1 = 'k'", "j"), std::nullopt);
}

}  // namespace
}  // namespace vc
