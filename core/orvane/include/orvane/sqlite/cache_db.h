#pragma once
// The local store: one SQLite database file in an application's data folder,
// opened in write-ahead-log mode, with a convention for rows that changed
// locally and still have to reach the server ("dirty" rows).
//
// Dirty-row convention: a table used with the dirty-row operations has a text
// primary key `id` and declares `dirty INTEGER NOT NULL DEFAULT 0` itself;
// dirty = 1 means the row's local change has not reached the server yet.
//
// Notes are private: a store folder that the store creates is owner-only
// (0700), and a database file that it creates is owner-only (0600), as are the
// "-wal" and "-shm" files SQLite derives from it.
//
// A CacheDb owns one connection opened without SQLite's per-connection mutex:
// it must be used by one thread at a time (its owner holds a lock around it).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orvane/sqlite/connection.h"

namespace orvane::sqlite {

// The error of every store operation and of the queries run on its connection.
struct CacheError {
  enum class Kind { Sqlite, Io };

  Kind kind;
  std::string detail;  // SQLite's message, or the system's text for Io

  static CacheError sqlite(SqliteError error) { return {Kind::Sqlite, std::move(error.message)}; }
  static CacheError io(const std::error_code& error) { return {Kind::Io, error.message()}; }

  // "SQLite error: {detail}" or "IO error: {detail}".
  std::string to_string() const;
};

template <typename T>
using CacheResult = std::expected<T, CacheError>;

// Creates `dir` with every missing parent. When `dir` itself is created it is
// made owner-only (0700) whatever the umask; an existing folder is left as it is.
std::expected<void, std::error_code> create_store_dir(const std::filesystem::path& dir);

class CacheDb {
 public:
  // The store file `file` in the data folder of `app`. Creates nothing.
  static std::filesystem::path path(std::string_view app, std::string_view file);

  // Opens (creating when missing) `file` in the data folder of `app`, creating
  // the folder first. Folder failures are Io, everything else Sqlite.
  static CacheResult<CacheDb> open(std::string_view app, std::string_view file);

  // Opens (creating when missing) the database at `file`, exactly as `open`
  // does, in a folder that must already exist. Failures are Sqlite.
  static CacheResult<CacheDb> open_file(const std::filesystem::path& file);

  // A private, empty, in-memory database (no write-ahead log).
  static CacheResult<CacheDb> open_in_memory();

  // Executes `sql` as one batch. The statement must declare the dirty column
  // itself and should be idempotent ("CREATE TABLE IF NOT EXISTS …").
  CacheResult<void> create_table_with_dirty(const std::string& sql);

  // Dirty-row operations. `table` is placed into the statement text as it is:
  // it must be a fixed identifier chosen by the calling code, never user input.
  CacheResult<void> mark_dirty(std::string_view table, std::string_view id);
  CacheResult<void> mark_clean(std::string_view table, std::string_view id);
  CacheResult<std::uint64_t> count_dirty(std::string_view table);
  CacheResult<std::vector<std::string>> get_dirty_ids(std::string_view table);

  // The connection, for the queries of the tables kept in this store.
  Connection& connection() { return conn_; }

 private:
  explicit CacheDb(Connection conn) : conn_(std::move(conn)) {}
  CacheResult<void> set_dirty(std::string_view table, std::string_view id, int dirty);

  Connection conn_;
};

}  // namespace orvane::sqlite
