// A small RAII layer over the SQLite 3 C API: one connection, its prepared
// statements (kept in a cache of 16 by SQL text), typed binds and column reads,
// and a deferred transaction that rolls back unless committed.
//
// Every value reaches SQL as a bound parameter; the SQL texts handed in here are
// the program's own constants, never built from input.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/edit/ids.h"

namespace vc {

// A failing SQLite call: its (extended) result code and SQLite's own message.
struct SqliteError {
  int code = SQLITE_ERROR;
  std::string message;
  int system_errno = 0;  // opening a connection: the system's reason it failed, when known

  // The primary result code (SQLITE_CONSTRAINT for SQLITE_CONSTRAINT_UNIQUE).
  int primary_code() const { return code & 0xFF; }
  bool operator==(const SqliteError&) const = default;
};

template <class T>
using SqliteResult = std::expected<T, SqliteError>;

class SqliteConnection;

// One prepared statement. A statement taken from the connection's cache goes back
// to it, reset and with its bindings cleared, when this object is dropped; it
// must be dropped before its connection is moved or closed.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters count from 1, as in SQL (?1).
  [[nodiscard]] SqliteResult<void> bind(int index, int64_t value);
  [[nodiscard]] SqliteResult<void> bind(int index, double value);
  [[nodiscard]] SqliteResult<void> bind(int index, std::string_view text);
  [[nodiscard]] SqliteResult<void> bind(int index, std::nullopt_t);
  template <class Tag>
  [[nodiscard]] SqliteResult<void> bind(int index, Id<Tag> id) {
    return bind(index, id.value);
  }
  template <class T>
  [[nodiscard]] SqliteResult<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }
  // The values to ?1, ?2, ... in order; stops at the first failing bind.
  template <class... Values>
  [[nodiscard]] SqliteResult<void> bind_all(const Values&... values) {
    [[maybe_unused]] int index = 0;
    SqliteResult<void> bound;
    (void)((bound = bind(++index, values)) && ...);
    return bound;
  }

  // True when a row is ready to be read, false when the statement is done.
  [[nodiscard]] SqliteResult<bool> step();
  // Steps until done, reading no row.
  [[nodiscard]] SqliteResult<void> run();
  // Ready to run again with the same bindings.
  void reset();

  // Columns of the current row count from 0.
  int column_count() const;
  int column_type(int index) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, ...
  bool column_is_null(int index) const { return column_type(index) == SQLITE_NULL; }
  int64_t column_int64(int index) const;
  double column_double(int index) const;
  // Valid until the next step, reset or drop.
  std::string_view column_text(int index) const;

 private:
  friend class SqliteConnection;
  SqliteStatement(sqlite3_stmt* statement, SqliteConnection* cache_owner, std::string sql);
  SqliteError last_error() const;

  sqlite3_stmt* statement_ = nullptr;
  SqliteConnection* cache_owner_ = nullptr;  // null: finalised on drop
  std::string sql_;                          // the cache key
};

class SqliteConnection {
 public:
  static constexpr size_t kStatementCacheCapacity = 16;

  // Opens the file with the given sqlite3_open_v2 flags. A name that SQLite
  // would read as a URI ("file:...") is passed as "./file:..." unless the flags
  // ask for URIs, so a plain file name always means that file.
  [[nodiscard]] static SqliteResult<SqliteConnection> open(const std::filesystem::path& path,
                                                           int flags);

  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // A statement from the cache, prepared on first use.
  [[nodiscard]] SqliteResult<SqliteStatement> prepare_cached(std::string_view sql);
  // A statement of its own, finalised when dropped.
  [[nodiscard]] SqliteResult<SqliteStatement> prepare(std::string_view sql);
  // Runs a batch of statements without parameters (migration scripts, BEGIN).
  [[nodiscard]] SqliteResult<void> execute_batch(std::string_view sql);
  // sqlite3_db_config for an on/off option such as SQLITE_DBCONFIG_DEFENSIVE.
  [[nodiscard]] SqliteResult<void> set_config(int option, bool on);

  bool in_transaction() const;
  int64_t total_changes() const;
  sqlite3* handle() const { return db_; }
  // The error of the last failing call on this connection.
  SqliteError last_error() const;

 private:
  friend class SqliteStatement;
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  void give_back(std::string sql, sqlite3_stmt* statement);
  void close();

  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* statement;
  };
  sqlite3* db_ = nullptr;
  // Most recently returned first; at most kStatementCacheCapacity entries.
  std::list<CachedStatement> cache_;
};

// A "BEGIN DEFERRED" transaction that rolls back when dropped uncommitted.
class SqliteTransaction {
 public:
  [[nodiscard]] static SqliteResult<SqliteTransaction> begin(SqliteConnection& connection);
  SqliteTransaction(SqliteTransaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  ~SqliteTransaction();

  // On failure the transaction is rolled back (when SQLite left it open).
  [[nodiscard]] SqliteResult<void> commit();

 private:
  explicit SqliteTransaction(SqliteConnection& connection) : connection_(&connection) {}
  void roll_back();
  SqliteConnection* connection_;  // null once finished
};

// Runs one cached statement with its first parameter bound to the text; the
// number of rows it changed.
[[nodiscard]] SqliteResult<int64_t> execute_with_text_param(SqliteConnection& connection,
                                                            std::string_view sql,
                                                            std::string_view value);

// Runs one cached statement with the values bound to ?1, ?2, ...; the number
// of rows it changed.
template <class... Values>
[[nodiscard]] SqliteResult<int64_t> execute_cached(SqliteConnection& connection,
                                                   std::string_view sql, const Values&... values) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(std::move(ran.error()));
  return sqlite3_changes64(connection.handle());
}

// The error of a query that must give a row and gave none: SQLITE_DONE "Query
// returned no rows".
[[nodiscard]] SqliteError query_returned_no_rows();

// The first column of the first row of a cached query with the values bound
// to ?1, ?2, ...; none when there is no row. NULL reads as 0.
template <class... Values>
[[nodiscard]] SqliteResult<std::optional<int64_t>> query_optional_int64(
    SqliteConnection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  return statement->column_int64(0);
}

// The first column of the single row of a cached query. No row is the error
// of query_returned_no_rows.
[[nodiscard]] SqliteResult<int64_t> query_int64(SqliteConnection& connection, std::string_view sql);
[[nodiscard]] SqliteResult<std::string> query_text(SqliteConnection& connection,
                                                   std::string_view sql);

// The text of the first column of the first row, none when there is no row,
// with the optional text bound to ?1. A value that is not text is the error
// SQLITE_MISMATCH.
[[nodiscard]] SqliteResult<std::optional<std::string>> query_optional_text(
    SqliteConnection& connection, std::string_view sql,
    std::optional<std::string_view> param = std::nullopt);

}  // namespace vc
