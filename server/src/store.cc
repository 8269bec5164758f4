/*
 * Stores users, refresh tokens and notes in one SQLite database. Store::open runs kSchema on every
 * open, and because each statement there uses IF NOT EXISTS, reopening keeps existing data. Each
 * query passes through prepare, which binds Param values to ?1, ?2, … by position, and then
 * through run_insert, first_row or a row collector, which turn SQLite failures into StoreError
 * carrying only the message. The row readers read columns in the order given by kUserColumns and
 * kNoteColumns, so those strings and the braced initialisers in read_user and read_note must
 * change together. Refresh tokens are removed at the moment they are read, so each one can be
 * redeemed once.
 */
#include "quillet_server/store.h"

#include <initializer_list>
#include <variant>

namespace quillet::server {
namespace {

using orvane::sqlite::Connection;
using orvane::sqlite::SqliteError;
using orvane::sqlite::SqliteResult;
using orvane::sqlite::Statement;

// notes.seq is AUTOINCREMENT, so a seq is never handed out again, which makes it usable as a
// paging cursor. notes_by_user serves list_notes' filter on user_id ordered by seq. The UNIQUE on
// email_key is what makes insert_user report a conflict for a taken address.
constexpr const char* kSchema = R"sql(
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  display_name TEXT,
  record TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS notes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL REFERENCES users(id),
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  is_pinned INTEGER NOT NULL,
  trashed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_ns INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS notes_by_user ON notes(user_id, seq);
)sql";

// Read back in this order by read_user.
constexpr const char* kUserColumns = "id, email, email_key, display_name, record, created_at";
// Read back in this order by read_note: seq first, updated_ns last.
constexpr const char* kNoteColumns =
    "seq, id, user_id, title, content, is_pinned, trashed_at, created_at, updated_at, updated_ns";

// One bound parameter: text, integer or NULL.
using Param = std::variant<std::string_view, std::int64_t, std::nullptr_t>;

// Maps an absent optional to SQL NULL and a present one to a view of its string.
Param text_or_null(const std::optional<std::string>& text) {
  if (text) return std::string_view(*text);
  return nullptr;
}

// Keeps only the SQLite message.
std::unexpected<StoreError> fail(const SqliteError& error) {
  return std::unexpected(StoreError{error.message});
}

// Prepares `sql` and binds `params` to ?1, ?2, … in order.
SqliteResult<Statement> prepare(Connection& conn, std::string_view sql,
                                std::initializer_list<Param> params) {
  // Bind indexes are 1-based: {id, 5, nullptr} binds ?1 as text, ?2 as an integer and ?3 as NULL.
  // The first failed bind stops the loop and returns its error.
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  for (const Param& param : params) {
    SqliteResult<void> bound;
    if (const auto* text = std::get_if<std::string_view>(&param)) {
      bound = stmt->bind_text(index, *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&param)) {
      bound = stmt->bind_int64(index, *number);
    } else {
      bound = stmt->bind_null(index);
    }
    if (!bound) return std::unexpected(bound.error());
    ++index;
  }
  return stmt;
}

// Reads the columns of the current row in order, keeping the first failure.
class RowReader {
 public:
  // Column indexes start at 0, unlike the 1-based bind indexes in prepare.
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  std::string text() { return take(stmt_.column_text(next_++)); }
  std::optional<std::string> optional_text() { return take(stmt_.column_optional_text(next_++)); }
  std::int64_t int64() { return take(stmt_.column_int64(next_++)); }

  // Hands back the built row only when every read succeeded. Otherwise it returns the first error
  // and drops the row.
  template <typename Row>
  SqliteResult<Row> finish(Row row) {
    if (error_) return std::unexpected(std::move(*error_));
    return row;
  }

 private:
  // On failure returns T{}, so the row can still be fully constructed. Only the first error is
  // kept.
  template <typename T>
  T take(SqliteResult<T> value) {
    if (value) return std::move(*value);
    if (!error_) error_ = std::move(value.error());
    return T{};
  }

  const Statement& stmt_;
  int next_ = 0;
  std::optional<SqliteError> error_;
};

// Braced initialisers run in order, so the columns are read left to right.
SqliteResult<UserRow> read_user(const Statement& stmt) {
  // Six reads in kUserColumns order. display_name is the only column that may be NULL.
  RowReader row(stmt);
  UserRow user{.id = row.text(),
               .email = row.text(),
               .email_key = row.text(),
               .display_name = row.optional_text(),
               .record = row.text(),
               .created_at = row.text()};
  return row.finish(std::move(user));
}

SqliteResult<NoteRow> read_note(const Statement& stmt) {
  RowReader row(stmt);
  // is_pinned is stored as an integer, and any nonzero value reads as true.
  NoteRow note{.seq = row.int64(),
               .id = row.text(),
               .user_id = row.text(),
               .title = row.text(),
               .content = row.text(),
               .is_pinned = row.int64() != 0,
               .trashed_at = row.optional_text(),
               .created_at = row.text(),
               .updated_at = row.text(),
               .updated_ns = row.int64()};
  return row.finish(std::move(note));
}

// Runs a statement that changes rows; kConflict when it changed none (an
// INSERT … ON CONFLICT DO NOTHING that met an existing key).
StoreResult<Insert> run_insert(Connection& conn, SqliteResult<Statement> stmt) {
  // conn.changes() counts the rows changed by the latest statement, so a conflict that was skipped
  // reads as 0.
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->run(); !done) return fail(done.error());
  return conn.changes() == 0 ? Insert::kConflict : Insert::kInserted;
}

// The first row of `stmt` read by `read`, or nothing.
template <typename Row, typename Read>
StoreResult<std::optional<Row>> first_row(SqliteResult<Statement> stmt, Read read) {
  // A step that yields no row gives nullopt rather than an error. `read` may step on past the
  // first row, as take_refresh_token does.
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::nullopt;
  auto value = read(*stmt);
  if (!value) return fail(value.error());
  return std::optional<Row>(std::move(*value));
}

}  // namespace

// The open failure is reported through to_string, while schema failures go through fail and keep
// only the message.
StoreResult<Store> Store::open(const std::filesystem::path& file) {
  auto db = orvane::sqlite::CacheDb::open_file(file);
  if (!db) return std::unexpected(StoreError{db.error().to_string()});
  if (auto schema = db->connection().execute_batch(kSchema); !schema) return fail(schema.error());
  return Store(std::move(*db));
}

// ON CONFLICT DO NOTHING covers both the id primary key and the email_key UNIQUE, so a taken
// e-mail key returns kConflict rather than an error.
StoreResult<Insert> Store::insert_user(const UserRow& user) {
  auto& conn = connection();
  return run_insert(
      conn, prepare(conn,
                    "INSERT INTO users (id, email, email_key, display_name, record, created_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING",
                    {user.id, user.email, user.email_key, text_or_null(user.display_name),
                     user.record, user.created_at}));
}

// email_key is UNIQUE, so there is at most one row to return.
StoreResult<std::optional<UserRow>> Store::find_user_by_email_key(std::string_view email_key) {
  return first_row<UserRow>(
      prepare(connection(),
              std::string("SELECT ") + kUserColumns + " FROM users WHERE email_key = ?1",
              {email_key}),
      read_user);
}

StoreResult<std::optional<UserRow>> Store::find_user(std::string_view user_id) {
  return first_row<UserRow>(
      prepare(connection(), std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1",
              {user_id}),
      read_user);
}

// This insert has no ON CONFLICT clause, so a hash already stored makes the statement fail and
// returns a StoreError.
StoreResult<void> Store::add_refresh_token(std::string_view token_hash, std::string_view user_id,
                                           std::int64_t expires_at) {
  auto stmt = prepare(connection(),
                      "INSERT INTO refresh_tokens (token_hash, user_id, expires_at) "
                      "VALUES (?1, ?2, ?3)",
                      {token_hash, user_id, expires_at});
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->run(); !done) return fail(done.error());
  return {};
}

// DELETE … RETURNING reads the row and removes it in one statement, so a second take of the same
// hash finds nothing. Expiry is not checked here: expires_at is returned for the caller to
// compare.
StoreResult<std::optional<RefreshGrant>> Store::take_refresh_token(std::string_view token_hash) {
  return first_row<RefreshGrant>(
      prepare(connection(),
              "DELETE FROM refresh_tokens WHERE token_hash = ?1 RETURNING user_id, expires_at",
              {token_hash}),
      [](Statement& stmt) -> SqliteResult<RefreshGrant> {
        auto user = stmt.column_text(0);
        if (!user) return std::unexpected(user.error());
        auto expires = stmt.column_int64(1);
        if (!expires) return std::unexpected(expires.error());
        // Step to the end so the DELETE completes before the statement is dropped.
        if (auto done = stmt.run(); !done) return std::unexpected(done.error());
        return RefreshGrant{std::move(*user), *expires};
      });
}

// The comparison is strict: with now = 100, a token whose expires_at is 100 is kept and one at 99
// is removed.
StoreResult<void> Store::delete_expired_refresh_tokens(std::int64_t now) {
  auto stmt = prepare(connection(), "DELETE FROM refresh_tokens WHERE expires_at < ?1", {now});
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->run(); !done) return fail(done.error());
  return {};
}

// Keyset paging: pass the last seq from the previous page as after_seq. Starting at 0 includes seq
// 1, the first AUTOINCREMENT value. With limit 2 and seqs 1, 2, 3, the first call returns 1 and 2,
// and a call with after_seq = 2 returns 3. Trashed notes are included, because trashed_at is not
// filtered.
StoreResult<std::vector<NoteRow>> Store::list_notes(std::string_view user_id,
                                                    std::int64_t after_seq, int limit) {
  auto stmt = prepare(connection(),
                      std::string("SELECT ") + kNoteColumns +
                          " FROM notes WHERE user_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3",
                      {user_id, after_seq, static_cast<std::int64_t>(limit)});
  if (!stmt) return fail(stmt.error());
  auto notes = orvane::sqlite::collect_rows(*stmt, read_note);
  if (!notes) return fail(notes.error());
  return std::move(*notes);
}

// Matches on id alone, since id is UNIQUE across all users. The returned user_id shows whose note
// it is.
StoreResult<std::optional<NoteRow>> Store::find_note(std::string_view id) {
  return first_row<NoteRow>(
      prepare(connection(), std::string("SELECT ") + kNoteColumns + " FROM notes WHERE id = ?1",
              {id}),
      read_note);
}

// note.seq is not bound and is overwritten from RETURNING. On conflict RETURNING yields no row, so
// first_row gives nullopt and this returns kConflict with note left unchanged.
StoreResult<Insert> Store::insert_note(NoteRow& note) {
  auto& conn = connection();
  auto inserted = first_row<std::int64_t>(
      prepare(conn,
              "INSERT INTO notes (id, user_id, title, content, is_pinned, trashed_at, created_at, "
              "updated_at, updated_ns) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
              "ON CONFLICT DO NOTHING RETURNING seq",
              {note.id, note.user_id, note.title, note.content,
               static_cast<std::int64_t>(note.is_pinned), text_or_null(note.trashed_at),
               note.created_at, note.updated_at, note.updated_ns}),
      [](Statement& stmt) -> SqliteResult<std::int64_t> {
        auto seq = stmt.column_int64(0);
        if (!seq) return std::unexpected(seq.error());
        // Steps to the end so the INSERT completes before the statement is dropped.
        if (auto done = stmt.run(); !done) return std::unexpected(done.error());
        return *seq;
      });
  if (!inserted) return std::unexpected(inserted.error());
  if (!*inserted) return Insert::kConflict;
  note.seq = **inserted;
  return Insert::kInserted;
}

// Matches on id only. seq, user_id and created_at are left as stored. An id with no row changes
// nothing and still returns success.
StoreResult<void> Store::update_note(const NoteRow& note) {
  auto stmt = prepare(connection(),
                      "UPDATE notes SET title = ?2, content = ?3, is_pinned = ?4, trashed_at = ?5, "
                      "updated_at = ?6, updated_ns = ?7 WHERE id = ?1",
                      {note.id, note.title, note.content, static_cast<std::int64_t>(note.is_pinned),
                       text_or_null(note.trashed_at), note.updated_at, note.updated_ns});
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->run(); !done) return fail(done.error());
  return {};
}

}  // namespace quillet::server
