/*
 * Tests CacheDb, a SQLite store opened under the XDG data folder. It covers path resolution
 * without side effects, reopening in WAL mode, owner-only permissions, dirty-row bookkeeping,
 * error texts and relative file names. The fixture points XDG_DATA_HOME at a fresh temporary
 * folder so every open lands inside it. The helpers prepare statements through connection() to
 * insert or read single rows.
 */
#include "orvane/sqlite/cache_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane::sqlite::CacheDb;
using orvane::sqlite::CacheError;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// IF NOT EXISTS lets create_table_with_dirty run again on reopen. New rows default to dirty = 0.
constexpr const char* kItems =
    "CREATE TABLE IF NOT EXISTS items (id TEXT PRIMARY KEY, dirty INTEGER NOT NULL DEFAULT 0)";

// Masks st_mode down to the permission bits so results compare against octal modes such as 0600.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::string query_text(CacheDb& db, const char* sql) {
  auto stmt = db.connection().prepare(sql);
  EXPECT_TRUE(stmt.has_value());
  EXPECT_TRUE(stmt->step().value());
  return stmt->column_text(0).value();
}

void insert(CacheDb& db, const char* id, int dirty) {
  auto stmt = db.connection().prepare("INSERT INTO items (id, dirty) VALUES (?1, ?2)");
  ASSERT_TRUE(stmt.has_value());
  ASSERT_TRUE(stmt->bind_text(1, id).has_value());
  ASSERT_TRUE(stmt->bind_int64(2, dirty).has_value());
  ASSERT_TRUE(stmt->run().has_value());
}

class CacheDbTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  // Declared after tmp_ so the temporary path already exists when the variable is set.
  ScopedEnv xdg_{"XDG_DATA_HOME", tmp_.path().c_str()};
};

TEST_F(CacheDbTest, PathCreatesNothing) {
  EXPECT_EQ(CacheDb::path("quillet", "notes.db"), tmp_.path() / "quillet" / "notes.db");
  EXPECT_FALSE(fs::exists(tmp_.path() / "quillet"));
}

TEST_F(CacheDbTest, ReopeningSeesTheSameDataInWalMode) {
  {
    auto db = CacheDb::open("quillet", "notes.db");
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    ASSERT_TRUE(db->create_table_with_dirty(kItems).has_value());
    insert(*db, "a", 1);
    // A file-backed store reports the wal journal mode.
    EXPECT_EQ(query_text(*db, "PRAGMA journal_mode"), "wal");
  }
  auto db = CacheDb::open("quillet", "notes.db");
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->create_table_with_dirty(kItems).has_value());  // idempotent
  // The dirty row written before closing survives reopening.
  EXPECT_EQ(db->get_dirty_ids("items").value(), std::vector<std::string>{"a"});
  EXPECT_TRUE(fs::exists(tmp_.path() / "quillet" / "notes.db"));
}

TEST_F(CacheDbTest, NewFolderAndFilesAreOwnerOnlyWhateverTheUmask) {
  // With a zero umask the process mask removes nothing, so owner-only modes must come from the
  // open code itself. The mask is restored right after the open.
  mode_t old_mask = ::umask(0);
  auto db = CacheDb::open("quillet", "notes.db");
  ::umask(old_mask);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->create_table_with_dirty(kItems).has_value());
  insert(*db, "a", 0);  // a write brings the -wal and -shm files into being
  const fs::path dir = tmp_.path() / "quillet";
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "notes.db"), 0600u);
  EXPECT_EQ(mode_of(dir / "notes.db-wal"), 0600u);
  EXPECT_EQ(mode_of(dir / "notes.db-shm"), 0600u);
}

TEST_F(CacheDbTest, StoreFolderNamedWithATrailingSlashIsOwnerOnlyToo) {
  mode_t old_mask = ::umask(0);
  // The trailing slash must not stop the final folder from getting mode 0700.
  auto made = orvane::sqlite::create_store_dir(tmp_.path().string() + "/a/b/");
  ::umask(old_mask);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(mode_of(tmp_.path() / "a" / "b"), 0700u);
}

TEST_F(CacheDbTest, ExistingFolderKeepsItsPermissions) {
  fs::create_directories(tmp_.path() / "quillet");
  // A folder that already exists keeps its 0750 mode after open.
  fs::permissions(tmp_.path() / "quillet", fs::perms(0750));
  ASSERT_TRUE(CacheDb::open("quillet", "notes.db").has_value());
  EXPECT_EQ(mode_of(tmp_.path() / "quillet"), 0750u);
}

TEST_F(CacheDbTest, DirtyRowOperations) {
  auto db = CacheDb::open_in_memory();
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->create_table_with_dirty(kItems).has_value());
  EXPECT_EQ(db->count_dirty("items").value(), 0u);
  EXPECT_TRUE(db->get_dirty_ids("items").value().empty());

  insert(*db, "a", 0);
  insert(*db, "b", 0);
  ASSERT_TRUE(db->mark_dirty("items", "a").has_value());
  ASSERT_TRUE(db->mark_dirty("items", "b").has_value());
  EXPECT_EQ(db->count_dirty("items").value(), 2u);
  ASSERT_TRUE(db->mark_clean("items", "a").has_value());
  // Marking an unknown id clean succeeds and changes nothing.
  ASSERT_TRUE(db->mark_clean("items", "unknown").has_value());
  EXPECT_EQ(db->get_dirty_ids("items").value(), std::vector<std::string>{"b"});
  EXPECT_EQ(db->count_dirty("items").value(), 1u);
}

TEST_F(CacheDbTest, InMemoryStoreHasNoWriteAheadLog) {
  auto db = CacheDb::open_in_memory();
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(query_text(*db, "PRAGMA journal_mode"), "memory");
  EXPECT_EQ(query_text(*db, "SELECT CAST((SELECT foreign_keys FROM pragma_foreign_keys) AS TEXT)"),
            "1");
}

TEST_F(CacheDbTest, ErrorsCarryTheirDisplayTexts) {
  // A regular file where the folder should be.
  std::ofstream(tmp_.path() / "quillet") << "not a folder";
  auto blocked = CacheDb::open("quillet", "notes.db");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, CacheError::Kind::Io);
  EXPECT_TRUE(blocked.error().to_string().starts_with("IO error: ")) << blocked.error().to_string();

  // A file that is not a database.
  fs::create_directories(tmp_.path() / "other");
  // 4096 bytes of 'x' form a file that SQLite rejects as not a database, so open fails with
  // SQLite's own message.
  std::ofstream(tmp_.path() / "other" / "notes.db") << std::string(4096, 'x');
  auto garbage = CacheDb::open("other", "notes.db");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().to_string(), "SQLite error: file is not a database");

  auto db = CacheDb::open_in_memory();
  auto missing = db->count_dirty("nowhere");
  EXPECT_EQ(missing.error().to_string(), "SQLite error: no such table: nowhere");
}

TEST_F(CacheDbTest, RelativeFileNamesAreNeverTakenAsUris) {
  fs::path cwd = fs::current_path();
  // The working directory is restored before any assertion, so a failed ASSERT cannot leave it
  // changed for later tests.
  fs::current_path(tmp_.path());
  fs::create_directories("file:dir");
  // A name starting with "file:" is opened as a plain relative path, creating notes.db inside the
  // "file:dir" folder.
  auto db = CacheDb::open_file("file:dir/notes.db");
  fs::current_path(cwd);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_TRUE(fs::exists(tmp_.path() / "file:dir" / "notes.db"));
}

}  // namespace
