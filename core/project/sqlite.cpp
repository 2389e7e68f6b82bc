/*
 * Wraps the SQLite C interface in owning objects that close, finalize or roll back when they go
 * out of scope, and turns result codes into SqliteResult values. A statement from prepare_cached()
 * is taken out of the connection's cache and returns through give_back() when destroyed, so the
 * connection object must outlive it. A transaction rolls back unless commit() was called. The
 * query helpers at the end copy their result out before the statement returns to the cache.
 */
#include "core/project/sqlite.h"

#include <algorithm>
#include <climits>

namespace vc {
namespace {

// SQLite keeps only the latest error of a connection, so call this before any other call on db.
SqliteError error_of(sqlite3* db) {
  return SqliteError{.code = sqlite3_extended_errcode(db), .message = sqlite3_errmsg(db)};
}

// SQLite reads a name starting "file:" as a URI whenever URIs are enabled, and
// Debian's build enables them for every connection.
std::string file_name_for_sqlite(const std::filesystem::path& path, int flags) {
  const std::string& name = path.native();
  // "file:a" becomes "./file:a", the same file in the current folder. An absolute path starts with
  // "/" and never matches.
  if ((flags & SQLITE_OPEN_URI) == 0 && name.starts_with("file:")) return "./" + name;
  return name;
}

SqliteResult<void> checked(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_of(db));
}

}  // namespace

// --- SqliteStatement ---

SqliteStatement::SqliteStatement(sqlite3_stmt* statement, SqliteConnection* cache_owner,
                                 std::string sql)
    : statement_(statement), cache_owner_(cache_owner), sql_(std::move(sql)) {}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      cache_owner_(std::exchange(other.cache_owner_, nullptr)),
      sql_(std::move(other.sql_)) {}

SqliteStatement::~SqliteStatement() {
  if (statement_ == nullptr) return;
  if (cache_owner_ != nullptr) {
    cache_owner_->give_back(std::move(sql_), statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

SqliteError SqliteStatement::last_error() const {
  return error_of(sqlite3_db_handle(statement_));
}

// Parameters count from 1, columns from 0. After a step, SQLite accepts new bindings only once the
// statement is reset.
SqliteResult<void> SqliteStatement::bind(int index, int64_t value) {
  return checked(sqlite3_db_handle(statement_), sqlite3_bind_int64(statement_, index, value));
}

SqliteResult<void> SqliteStatement::bind(int index, double value) {
  return checked(sqlite3_db_handle(statement_), sqlite3_bind_double(statement_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
SqliteResult<void> SqliteStatement::bind(int index, std::string_view text) {
  return checked(sqlite3_db_handle(statement_),
                 sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8));
}

SqliteResult<void> SqliteStatement::bind(int index, std::nullopt_t) {
  return checked(sqlite3_db_handle(statement_), sqlite3_bind_null(statement_, index));
}

SqliteResult<bool> SqliteStatement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  SqliteError error = last_error();
  sqlite3_reset(statement_);
  return std::unexpected(std::move(error));
}

// Drops any rows until the statement is done. The reset then ends its hold on the database and
// allows new bindings; on failure step() has already reset it.
SqliteResult<void> SqliteStatement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  reset();
  return {};
}

void SqliteStatement::reset() {
  sqlite3_reset(statement_);
}

int SqliteStatement::column_count() const {
  return sqlite3_column_count(statement_);
}

// Ask before reading the value: once a column read has converted it, the type is undefined.
int SqliteStatement::column_type(int index) const {
  return sqlite3_column_type(statement_, index);
}

int64_t SqliteStatement::column_int64(int index) const {
  return sqlite3_column_int64(statement_, index);
}

double SqliteStatement::column_double(int index) const {
  return sqlite3_column_double(statement_, index);
}

// The view points into SQLite's memory and lasts at most until the next step, reset or destruction
// of the statement. NULL and empty text both give an empty view; column_type() tells them apart.
std::string_view SqliteStatement::column_text(int index) const {
  const unsigned char* text = sqlite3_column_text(statement_, index);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(statement_, index))};
}

// --- SqliteConnection ---

SqliteResult<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path,
                                                      int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file_name_for_sqlite(path, flags).c_str(), &db, flags, nullptr);
  SqliteConnection connection(db);  // closes db on every return below
  if (rc != SQLITE_OK) {
    // When SQLite cannot allocate a handle it leaves db null, so the text has to come from the
    // code alone.
    if (db == nullptr) return std::unexpected(SqliteError{rc, sqlite3_errstr(rc)});
    SqliteError error = error_of(db);
    error.system_errno = sqlite3_system_errno(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return connection;
}

// A statement still in use keeps pointing to the old object. As long as that exists, give_back()
// finds its db_ null and finalizes the statement.
SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  close();
}

void SqliteConnection::close() {
  // Statements still in use are not in the cache and do not block the close: sqlite3_close_v2 puts
  // off freeing the database until the last one is finalized.
  for (CachedStatement& cached : cache_) sqlite3_finalize(cached.statement);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

SqliteResult<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sql.size() > INT_MAX) return std::unexpected(SqliteError{SQLITE_TOOBIG, "SQL too long"});
  const int rc =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_));
  // With no cache owner, the destructor finalizes it. Only the first statement of the text is
  // compiled; execute_batch() runs several.
  return SqliteStatement(statement, nullptr, {});
}

// The entry leaves the cache while its statement is in use, so a nested request for the same SQL
// gets a statement of its own and cannot disturb the first one's rows.
SqliteResult<SqliteStatement> SqliteConnection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->sql != sql) continue;
    SqliteStatement statement(it->statement, this, std::move(it->sql));
    cache_.erase(it);
    return statement;
  }
  auto prepared = prepare(sql);
  if (!prepared) return prepared;
  SqliteStatement statement(std::exchange(prepared->statement_, nullptr), this, std::string(sql));
  return statement;
}

void SqliteConnection::give_back(std::string sql, sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  // If two statements with the same SQL were in use, the first to return is kept and the second
  // finalized.
  const bool cached =
      std::ranges::any_of(cache_, [&](const CachedStatement& entry) { return entry.sql == sql; });
  if (db_ == nullptr || cached) {
    sqlite3_finalize(statement);
    return;
  }
  // The front is the latest one returned, so those unused for longest drop off the back.
  cache_.push_front({std::move(sql), statement});
  while (cache_.size() > kStatementCacheCapacity) {
    sqlite3_finalize(cache_.back().statement);
    cache_.pop_back();
  }
}

SqliteResult<void> SqliteConnection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string text(sql);
  return checked(db_, sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

SqliteResult<void> SqliteConnection::set_config(int option, bool on) {
  return checked(db_, sqlite3_db_config(db_, option, on ? 1 : 0, nullptr));
}

// SQLite turns autocommit off while a transaction is open. Some errors make it roll back by
// itself, so the rollback paths ask here first.
bool SqliteConnection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

int64_t SqliteConnection::total_changes() const {
  return sqlite3_total_changes64(db_);
}

SqliteError SqliteConnection::last_error() const {
  return error_of(db_);
}

// --- SqliteTransaction ---

SqliteResult<SqliteTransaction> SqliteTransaction::begin(SqliteConnection& connection) {
  // DEFERRED takes no lock yet, so a busy database shows up at the first read or write. BEGIN does
  // not nest: it fails inside an open transaction.
  if (auto begun = connection.execute_batch("BEGIN DEFERRED"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  return SqliteTransaction(connection);
}

SqliteTransaction::~SqliteTransaction() {
  roll_back();
}

SqliteResult<void> SqliteTransaction::commit() {
  // Clearing connection_ first keeps the destructor from rolling back; it also means commit() may
  // be called only once.
  SqliteConnection* connection = std::exchange(connection_, nullptr);
  auto committed = connection->execute_batch("COMMIT");
  // A COMMIT refused as busy leaves the transaction open, so it is ended here.
  if (!committed && connection->in_transaction()) {
    (void)connection->execute_batch("ROLLBACK");  // the COMMIT's error is the one to report
  }
  return committed;
}

void SqliteTransaction::roll_back() {
  SqliteConnection* connection = std::exchange(connection_, nullptr);
  if (connection != nullptr && connection->in_transaction()) {
    (void)connection->execute_batch("ROLLBACK");  // nothing to report from a drop
  }
}

// --- one-statement helpers ---

SqliteResult<int64_t> execute_with_text_param(SqliteConnection& connection, std::string_view sql,
                                              std::string_view value) {
  return execute_cached(connection, sql, value);
}

SqliteError query_returned_no_rows() {
  return SqliteError{.code = SQLITE_DONE, .message = "Query returned no rows"};
}

SqliteResult<int64_t> query_int64(SqliteConnection& connection, std::string_view sql) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(query_returned_no_rows());
  // SQLite converts the value, so NULL or text without a leading number reads as 0.
  return statement->column_int64(0);
}

SqliteResult<std::optional<std::string>> query_optional_text(
    SqliteConnection& connection, std::string_view sql, std::optional<std::string_view> param) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (param) {
    if (auto bound = statement->bind(1, *param); !bound) return std::unexpected(bound.error());
  }
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // None means no row. A row holding NULL is not text and ends in the mismatch error below.
  if (!*row) return std::nullopt;
  if (statement->column_type(0) != SQLITE_TEXT) {
    return std::unexpected(SqliteError{SQLITE_MISMATCH, "the value is not text"});
  }
  return std::string(statement->column_text(0));
}

SqliteResult<std::string> query_text(SqliteConnection& connection, std::string_view sql) {
  auto text = query_optional_text(connection, sql);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(query_returned_no_rows());
  return std::move(**text);
}

}  // namespace vc
