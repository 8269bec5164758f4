#pragma once
// A thin RAII layer over the sqlite3 C API: a connection, prepared statements
// with numbered binds, and typed column reads that report conversion errors
// instead of coercing values.
//
// Usage:
//   auto stmt = conn.prepare("SELECT title FROM notes WHERE id = ?1");
//   if (!stmt) return std::unexpected(stmt.error());
//   stmt->bind_text(1, id);
//   while (auto row = stmt->step()) { if (!*row) break; ... stmt->column_text(0) ... }
//
// A Connection is used by one thread at a time; it is opened without SQLite's
// per-connection mutex.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::sqlite {

// An error reported by SQLite, or by a column read that could not convert the
// stored value. `code` is SQLite's extended result code (SQLITE_MISMATCH for
// conversion errors).
struct SqliteError {
  int code = 0;
  std::string message;

  const std::string& to_string() const { return message; }
};

template <typename T>
using SqliteResult = std::expected<T, SqliteError>;

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Binds parameter ?`index` (1-based).
  SqliteResult<void> bind_text(int index, std::string_view value);
  SqliteResult<void> bind_int64(int index, std::int64_t value);
  SqliteResult<void> bind_null(int index);
  // Binds the text, or NULL when `value` is absent.
  SqliteResult<void> bind_optional_text(int index, const std::optional<std::string>& value);

  // Advances to the next row: true when a row is available, false when done.
  SqliteResult<bool> step();
  // Steps until the statement is done, ignoring any rows.
  SqliteResult<void> run();

  // Column reads of the current row (0-based). Each accepts only its own
  // storage class: a text read of NULL or of an integer is an error.
  SqliteResult<std::string> column_text(int index) const;
  SqliteResult<std::optional<std::string>> column_optional_text(int index) const;
  SqliteResult<std::int32_t> column_int32(int index) const;
  SqliteResult<std::int64_t> column_int64(int index) const;

 private:
  friend class Connection;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  SqliteResult<void> check_bind(int rc) const;
  SqliteError column_type_error(int index) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// Steps `stmt` to the end and turns every row into a value with `read`
// (a function of the Statement returning SqliteResult<T>). The first error
// fails the whole list.
template <typename Read>
auto collect_rows(Statement& stmt, Read read) -> SqliteResult<
    std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    auto value = read(static_cast<const Statement&>(stmt));
    if (!value) return std::unexpected(value.error());
    rows.push_back(std::move(*value));
  }
}

class Connection {
 public:
  // Opens `path` with `flags` (SQLITE_OPEN_*), then turns extended result codes
  // on and sets `busy_timeout_ms`. Nothing stays open on failure.
  static SqliteResult<Connection> open(const std::string& path, int flags, int busy_timeout_ms);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Executes one or more statements; rows they return are ignored.
  SqliteResult<void> execute_batch(const std::string& sql);
  // Prepares one statement. Statements must not outlive the connection.
  SqliteResult<Statement> prepare(std::string_view sql);
  // Number of rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace orvane::sqlite
