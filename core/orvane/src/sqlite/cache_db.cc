#include "orvane/sqlite/cache_db.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvane/config.h"

namespace orvane::sqlite {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// Creates an empty, owner-only database file when none exists. SQLite gives its
// "-wal" and "-shm" files the permissions of the database file, so they follow.
// Any failure here is left for SQLite's own open to report.
void precreate_private_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // the umask may have taken bits away; set them exactly
  ::close(fd);
}

// Opening with SQLITE_OPEN_URI treats a name starting with "file:" as a URI, so
// such a relative path is anchored at "./" to keep it a plain path.
std::string sqlite_file_name(const std::filesystem::path& file) {
  std::string name = file.string();
  if (file.is_relative() && name.starts_with("file:")) name = "./" + name;
  return name;
}

}  // namespace

std::string CacheError::to_string() const {
  return fmt::format("{}: {}", kind == Kind::Sqlite ? "SQLite error" : "IO error", detail);
}

std::expected<void, std::error_code> create_store_dir(const std::filesystem::path& requested) {
  // "a/b/" names the folder "a/b": its parent is "a", not "a/b".
  std::filesystem::path dir = requested;
  if (!dir.has_filename() && dir.has_parent_path()) dir = dir.parent_path();
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    // Another process may have made it in the meantime; that is fine.
    if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    return std::unexpected(std::error_code(err, std::generic_category()));
  }
  ::chmod(dir.c_str(), 0700);
  return {};
}

std::filesystem::path CacheDb::path(std::string_view app, std::string_view file) {
  return config::data_dir(app) / file;
}

CacheResult<CacheDb> CacheDb::open(std::string_view app, std::string_view file) {
  auto dir = config::data_dir(app);
  if (auto made = create_store_dir(dir); !made) {
    return std::unexpected(CacheError::io(made.error()));
  }
  return open_file(dir / file);
}

CacheResult<CacheDb> CacheDb::open_file(const std::filesystem::path& file) {
  std::string name = sqlite_file_name(file);
  if (name.find('\0') == std::string::npos) precreate_private_file(name);
  auto conn = Connection::open(name, kOpenFlags, kBusyTimeoutMs);
  if (!conn) return std::unexpected(CacheError::sqlite(conn.error()));
  if (auto pragmas = conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
      !pragmas) {
    return std::unexpected(CacheError::sqlite(pragmas.error()));
  }
  return CacheDb(std::move(*conn));
}

CacheResult<CacheDb> CacheDb::open_in_memory() {
  auto conn = Connection::open(":memory:", kOpenFlags, kBusyTimeoutMs);
  if (!conn) return std::unexpected(CacheError::sqlite(conn.error()));
  if (auto pragma = conn->execute_batch("PRAGMA foreign_keys=ON;"); !pragma) {
    return std::unexpected(CacheError::sqlite(pragma.error()));
  }
  return CacheDb(std::move(*conn));
}

CacheResult<void> CacheDb::create_table_with_dirty(const std::string& sql) {
  if (auto done = conn_.execute_batch(sql); !done) {
    return std::unexpected(CacheError::sqlite(done.error()));
  }
  return {};
}

CacheResult<void> CacheDb::set_dirty(std::string_view table, std::string_view id, int dirty) {
  auto stmt = conn_.prepare(fmt::format("UPDATE {} SET dirty = {} WHERE id = ?1", table, dirty));
  if (!stmt) return std::unexpected(CacheError::sqlite(stmt.error()));
  if (auto bound = stmt->bind_text(1, id); !bound) {
    return std::unexpected(CacheError::sqlite(bound.error()));
  }
  if (auto done = stmt->run(); !done) return std::unexpected(CacheError::sqlite(done.error()));
  return {};
}

CacheResult<void> CacheDb::mark_dirty(std::string_view table, std::string_view id) {
  return set_dirty(table, id, 1);
}

CacheResult<void> CacheDb::mark_clean(std::string_view table, std::string_view id) {
  return set_dirty(table, id, 0);
}

CacheResult<std::uint64_t> CacheDb::count_dirty(std::string_view table) {
  auto stmt = conn_.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE dirty = 1", table));
  if (!stmt) return std::unexpected(CacheError::sqlite(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(CacheError::sqlite(row.error()));
  auto count = stmt->column_int64(0);
  if (!count) return std::unexpected(CacheError::sqlite(count.error()));
  return static_cast<std::uint64_t>(*count);
}

CacheResult<std::vector<std::string>> CacheDb::get_dirty_ids(std::string_view table) {
  auto stmt = conn_.prepare(fmt::format("SELECT id FROM {} WHERE dirty = 1", table));
  if (!stmt) return std::unexpected(CacheError::sqlite(stmt.error()));
  auto ids = collect_rows(*stmt, [](const Statement& row) { return row.column_text(0); });
  if (!ids) return std::unexpected(CacheError::sqlite(ids.error()));
  return std::move(*ids);
}

}  // namespace orvane::sqlite
