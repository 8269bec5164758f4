/*
 * Wraps SQLite's C API with owning handles. Connection owns the database handle. Statement owns a
 * prepared statement and keeps the raw database pointer for error messages. Each failing call
 * becomes a SqliteError holding the result code and SQLite's message. Column getters check the
 * storage class and refuse to let SQLite convert values.
 */
#include "orvane/sqlite/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

namespace orvane::sqlite {
namespace {

// With a handle, the connection's message is used; without one, or if it yields null, the code's
// generic text is used.
SqliteError error_of(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return SqliteError{rc, message != nullptr ? message : sqlite3_errstr(rc)};
}

// Names used only in type-mismatch messages; any unrecognised code is reported as "Null".
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

// sqlite3_close_v2 defers the real close until every statement is finalized, so a Connection may
// be destroyed before its Statements.
void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqliteResult<Connection> Connection::open(const std::string& path, int flags, int busy_timeout_ms) {
  // c_str() would cut the path at the first NUL and open a different file.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(
        SqliteError{SQLITE_CANTOPEN, "path contains a NUL character and cannot be opened"});
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // sqlite3_open_v2 may hand back a handle even on failure; it must be closed.
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
  // Extended codes give errors such as SQLITE_CONSTRAINT_UNIQUE instead of plain
  // SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(raw, 1);
  // SQLite retries a locked database for up to this many milliseconds before reporting
  // SQLITE_BUSY.
  rc = sqlite3_busy_timeout(raw, busy_timeout_ms);
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
  return conn;
}

SqliteResult<void> Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  // Runs every semicolon-separated statement, stopping at the first error; SQLite allocates the
  // message, and it is freed after being copied.
  int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    SqliteError error{rc, message != nullptr ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

SqliteResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // Passing the byte length lets a non-NUL-terminated view work; only the first statement is
  // compiled, and any text after it is ignored.
  int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // Wrapped before the rc check so any returned statement is finalized on every path.
  Statement stmt(db_.get(), raw);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_.get(), rc));
  return stmt;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

SqliteResult<void> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

SqliteResult<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so value may be freed after return;
  // indices start at 1.
  return check_bind(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqliteResult<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
}

SqliteResult<void> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_.get(), index));
}

SqliteResult<void> Statement::bind_optional_text(int index,
                                                 const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

// Returns true while rows remain and false at the end; any other code, such as SQLITE_BUSY after
// the timeout, is an error.
SqliteResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(db_, rc));
}

// Steps to completion and discards any rows; an UPDATE finishes after one step.
SqliteResult<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

SqliteError Statement::column_type_error(int index) const {
  return SqliteError{SQLITE_MISMATCH,
                     fmt::format("Invalid column type {} at index: {}, name: {}",
                                 storage_class_name(sqlite3_column_type(stmt_.get(), index)), index,
                                 sqlite3_column_name(stmt_.get(), index))};
}

// Only the TEXT storage class is accepted; the length comes from column_bytes, so embedded NULs
// are kept.
SqliteResult<std::string> Statement::column_text(int index) const {
  if (sqlite3_column_type(stmt_.get(), index) != SQLITE_TEXT) {
    return std::unexpected(column_type_error(index));
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), index)));
}

SqliteResult<std::optional<std::string>> Statement::column_optional_text(int index) const {
  // NULL maps to an empty optional, and any other non-TEXT value is still a type error.
  if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return std::nullopt;
  auto text = column_text(index);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

SqliteResult<std::int64_t> Statement::column_int64(int index) const {
  if (sqlite3_column_type(stmt_.get(), index) != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(index));
  }
  return sqlite3_column_int64(stmt_.get(), index);
}

// A stored 3000000000 is rejected as out of range rather than wrapped.
SqliteResult<std::int32_t> Statement::column_int32(int index) const {
  auto value = column_int64(index);
  if (!value) return std::unexpected(value.error());
  if (*value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(SqliteError{
        SQLITE_MISMATCH, fmt::format("Integer {} out of range at index {}", *value, index)});
  }
  return static_cast<std::int32_t>(*value);
}

}  // namespace orvane::sqlite
