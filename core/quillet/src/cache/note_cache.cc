/*
 * Keeps the SQL for the notes table of the local store. Each query function prepares a statement
 * on the given connection, binds its arguments as ?1, ?2, … in order, and then either reads the
 * rows through read_note or runs the statement. Every SQLite failure is wrapped as
 * CacheError::sqlite by fail. All selecting queries start from kSelectNote, so read_note can rely
 * on fixed column positions. Table creation goes through CacheDb::create_table_with_dirty; the
 * other functions take a Connection the caller already holds.
 */
#include "quillet/cache/note_cache.h"

#include <string>

namespace quillet::cache {
namespace {

using orvane::sqlite::CacheError;
using orvane::sqlite::SqliteError;
using orvane::sqlite::Statement;

// The text columns default to '' and dirty defaults to 0. Only trashed_at may be NULL, and NULL
// marks an active note.
constexpr std::string_view kCreateTable = R"(
CREATE TABLE IF NOT EXISTS notes (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    is_pinned INTEGER NOT NULL DEFAULT 0,
    trashed_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    owner TEXT NOT NULL DEFAULT '',
    dirty INTEGER NOT NULL DEFAULT 0
))";

// Every note query selects these nine columns in this order.
constexpr std::string_view kSelectNote =
    "SELECT id, user_id, title, content, is_pinned, trashed_at, created_at, updated_at, owner\n"
    "         ";

// On a duplicate id, every column including dirty is overwritten from the new values, so an upsert
// replaces the row rather than merging with it.
constexpr std::string_view kUpsert =
    "INSERT INTO notes (id, user_id, title, content, is_pinned, trashed_at, created_at, "
    "updated_at, owner, dirty)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
    "         ON CONFLICT(id) DO UPDATE SET\n"
    "            user_id = excluded.user_id,\n"
    "            title = excluded.title,\n"
    "            content = excluded.content,\n"
    "            is_pinned = excluded.is_pinned,\n"
    "            trashed_at = excluded.trashed_at,\n"
    "            created_at = excluded.created_at,\n"
    "            updated_at = excluded.updated_at,\n"
    "            owner = excluded.owner,\n"
    "            dirty = excluded.dirty";

// Wraps a low-level SQLite error in the cache error type that every public function returns.
std::unexpected<CacheError> fail(SqliteError error) {
  return std::unexpected(CacheError::sqlite(std::move(error)));
}

// Reads columns by their position in kSelectNote: 0–3 and 6–8 as text, 4 as an integer and 5 as
// nullable text. The first column that fails to read fails the whole note.
orvane::sqlite::SqliteResult<Note> read_note(const Statement& stmt) {
  Note note;
  for (auto [index, field] : {std::pair<int, std::string*>{0, &note.id},
                              {1, &note.user_id},
                              {2, &note.title},
                              {3, &note.content},
                              {6, &note.created_at},
                              {7, &note.updated_at},
                              {8, &note.owner}}) {
    auto text = stmt.column_text(index);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto pinned = stmt.column_int32(4);
  if (!pinned) return std::unexpected(pinned.error());
  // Any nonzero stored value counts as pinned, not only 1.
  note.is_pinned = *pinned != 0;
  auto trashed = stmt.column_optional_text(5);
  if (!trashed) return std::unexpected(trashed.error());
  note.trashed_at = std::move(*trashed);
  return note;
}

// Prepares `sql`, binds the texts to ?1, ?2, … and reads every row as a note.
CacheResult<std::vector<Note>> query_notes(Connection& conn, std::string_view sql,
                                           std::initializer_list<std::string_view> binds) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  // SQLite parameter indexes start at 1, matching the ?1, ?2 placeholders.
  int index = 1;
  for (std::string_view value : binds) {
    if (auto bound = stmt->bind_text(index++, value); !bound) return fail(bound.error());
  }
  // Rows are read one by one with read_note; a single unreadable row fails the whole list, so no
  // partial list is returned.
  auto notes = orvane::sqlite::collect_rows(*stmt, read_note);
  if (!notes) return fail(notes.error());
  return std::move(*notes);
}

std::string select_notes(std::string_view rest) {
  std::string sql(kSelectNote);
  sql += rest;
  return sql;
}

}  // namespace

CacheResult<void> init_table(CacheDb& db) {
  return db.create_table_with_dirty(std::string(kCreateTable));
}

CacheResult<std::vector<Note>> list_notes(Connection& conn, std::string_view user_id,
                                          bool include_trashed, bool pinned_only) {
  std::string sql = select_notes("FROM notes WHERE user_id = ?1");
  if (!include_trashed) sql += " AND trashed_at IS NULL";
  if (pinned_only) sql += " AND is_pinned = 1";
  sql += " ORDER BY updated_at DESC";
  return query_notes(conn, sql, {user_id});
}

CacheResult<std::vector<Note>> find_by_prefix(Connection& conn, std::string_view prefix) {
  std::string pattern(prefix);
  // The prefix is appended unescaped, so "%" and "_" inside it stay wildcards, and LIKE ignores
  // ASCII case.
  pattern += '%';
  return query_notes(conn, select_notes("FROM notes WHERE id LIKE ?1"), {pattern});
}

CacheResult<std::vector<Note>> get_dirty_notes(Connection& conn) {
  // No parameters are bound, so dirty rows of every user are returned, trashed ones included.
  return query_notes(conn, select_notes("FROM notes WHERE dirty = 1"), {});
}

CacheResult<std::uint64_t> count(Connection& conn, std::string_view user_id) {
  // COUNT(*) always yields exactly one row, so the step's has-row result is not examined.
  auto stmt = conn.prepare("SELECT COUNT(*) FROM notes WHERE user_id = ?1 AND trashed_at IS NULL");
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_text(1, user_id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  auto n = stmt->column_int64(0);
  if (!n) return fail(n.error());
  // COUNT(*) is never negative, so the cast to an unsigned type keeps the value.
  return static_cast<std::uint64_t>(*n);
}

CacheResult<void> delete_note(Connection& conn, std::string_view id) {
  auto stmt = conn.prepare("DELETE FROM notes WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_text(1, id); !bound) return fail(bound.error());
  // Deleting an unknown id changes no row and still succeeds.
  if (auto done = stmt->run(); !done) return fail(done.error());
  return {};
}

CacheResult<void> upsert(Connection& conn, const Note& note, bool dirty) {
  auto stmt = conn.prepare(kUpsert);
  if (!stmt) return fail(stmt.error());
  // All ten binds run before any result is checked. The loop then reports the first failure in
  // parameter order and does not run the statement.
  const orvane::sqlite::SqliteResult<void> steps[] = {
      stmt->bind_text(1, note.id),
      stmt->bind_text(2, note.user_id),
      stmt->bind_text(3, note.title),
      stmt->bind_text(4, note.content),
      stmt->bind_int64(5, note.is_pinned ? 1 : 0),
      stmt->bind_optional_text(6, note.trashed_at),
      stmt->bind_text(7, note.created_at),
      stmt->bind_text(8, note.updated_at),
      stmt->bind_text(9, note.owner),
      stmt->bind_int64(10, dirty ? 1 : 0),
  };
  for (const auto& step : steps) {
    if (!step) return fail(step.error());
  }
  if (auto done = stmt->run(); !done) return fail(done.error());
  return {};
}

CacheResult<bool> is_dirty(Connection& conn, std::string_view id) {
  // The same test as the dirty set's "WHERE dirty = 1", so any stored value
  // gives the same answer.
  auto stmt = conn.prepare("SELECT dirty = 1 FROM notes WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_text(1, id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No row means the id is unknown, which reads as not dirty rather than as an error.
  if (!*row) return false;
  auto dirty = stmt->column_int64(0);
  if (!dirty) return fail(dirty.error());
  return *dirty == 1;
}

CacheResult<std::optional<Note>> get_by_id(Connection& conn, std::string_view id) {
  auto stmt = conn.prepare(select_notes("FROM notes WHERE id = ?1"));
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_text(1, id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // An unknown id gives an empty optional, not an error.
  if (!*row) return std::optional<Note>();
  auto note = read_note(*stmt);
  if (!note) return fail(note.error());
  return std::optional<Note>(std::move(*note));
}

}  // namespace quillet::cache
