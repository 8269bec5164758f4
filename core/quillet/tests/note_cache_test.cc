/*
 * Tests the note cache functions against a real SQLite file, created fresh in a temporary
 * directory for each test. The fixture opens the database and creates the table. put writes a note
 * through upsert with a chosen dirty flag. The tests cover listing order and filters, the dirty
 * flag, prefix search, exact lookup and deletion, and how strictly rows written outside upsert are
 * read back.
 */
#include "quillet/cache/note_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/temp_dir.h"

namespace {

using namespace quillet::cache;
using orvane::sqlite::CacheDb;

// Arguments follow the field order: id, user, title, content, pinned, trash time, creation time,
// update time, owner. Only the id, the user and the update time vary here.
Note make_note(std::string id, std::string user, std::string updated_at) {
  return Note{std::move(id),
              std::move(user),
              "title",
              "content",
              false,
              std::nullopt,
              "2024-01-01T00:00:00+00:00",
              std::move(updated_at),
              "owner"};
}

std::vector<std::string> ids_of(const std::vector<Note>& notes) {
  std::vector<std::string> ids;
  for (const auto& n : notes) ids.push_back(n.id);
  return ids;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class NoteCacheTest : public ::testing::Test {
 protected:
  // Each test gets its own file, so no rows carry over between tests. db_ is an optional because
  // the database exists only once open_file succeeds.
  void SetUp() override {
    auto opened = CacheDb::open_file(tmp_.path() / "notes.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(init_table(*db_).has_value());
  }
  Connection& conn() { return db_->connection(); }
  void put(const Note& note, bool dirty = false) { ASSERT_TRUE(upsert(conn(), note, dirty)); }
  void exec(const std::string& sql) { ASSERT_TRUE(conn().execute_batch(sql).has_value()) << sql; }

  testsupport::TempDir tmp_;
  std::optional<CacheDb> db_;
};

// c's fractional second places it between a and b in the newest-first order. x belongs to u2 and
// is never listed, and an unknown user gets an empty list.
TEST_F(NoteCacheTest, ListsOneUsersNotesNewestFirst) {
  put(make_note("a", "u1", "2024-01-01T00:00:01+00:00"));
  put(make_note("b", "u1", "2024-01-01T00:00:03+00:00"));
  put(make_note("c", "u1", "2024-01-01T00:00:02.5+00:00"));
  put(make_note("x", "u2", "2024-01-01T00:00:09+00:00"));
  EXPECT_EQ(ids_of(list_notes(conn(), "u1", false, false).value()),
            (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE(list_notes(conn(), "nobody", false, false).value().empty());
}

TEST_F(NoteCacheTest, TrashedAndPinnedFilters) {
  Note active = make_note("active", "u1", "1");
  Note pinned = make_note("pinned", "u1", "2");
  pinned.is_pinned = true;
  Note trashed = make_note("trashed", "u1", "3");
  trashed.trashed_at = "2024-02-02T00:00:00+00:00";
  trashed.is_pinned = true;
  for (const Note& n : {active, pinned, trashed}) put(n);

  // These three calls show that the third argument admits trashed notes and the fourth keeps only
  // pinned ones. The trashed note stays out of the pinned-only list even though it is pinned, and
  // count leaves it out as well.
  EXPECT_EQ(sorted(ids_of(list_notes(conn(), "u1", false, false).value())),
            (std::vector<std::string>{"active", "pinned"}));
  EXPECT_EQ(ids_of(list_notes(conn(), "u1", false, true).value()),
            std::vector<std::string>{"pinned"});
  EXPECT_EQ(sorted(ids_of(list_notes(conn(), "u1", true, false).value())),
            (std::vector<std::string>{"active", "pinned", "trashed"}));
  EXPECT_EQ(count(conn(), "u1").value(), 2u);
  EXPECT_EQ(count(conn(), "u2").value(), 0u);
}

TEST_F(NoteCacheTest, UpsertRoundTripsEveryFieldAndDecidesTheDirtyFlag) {
  Note note = make_note("n1", "u1", "2024-03-03T00:00:00.123+00:00");
  note.is_pinned = true;
  note.trashed_at = "2024-03-04T00:00:00+00:00";
  // The dirty argument of upsert sets the flag on every write. Writing the same id again with
  // false clears the flag.
  put(note, true);
  EXPECT_EQ(get_by_id(conn(), "n1").value(), note);
  EXPECT_EQ(ids_of(get_dirty_notes(conn()).value()), std::vector<std::string>{"n1"});

  note.trashed_at.reset();
  note.title = "changed";
  // Even user_id can change on an existing row, and the read-back still equals the whole note.
  note.user_id = "u9";
  put(note, false);
  EXPECT_EQ(get_by_id(conn(), "n1").value(), note);  // trashed_at cleared to NULL
  EXPECT_TRUE(get_dirty_notes(conn()).value().empty());
  EXPECT_EQ(db_->count_dirty("notes").value(), 0u);
}

// get_dirty_notes ignores both the user and the trash state. The database's own list of dirty ids
// gives the same set.
TEST_F(NoteCacheTest, DirtyNotesOfEveryUserIncludingTrashed) {
  Note a = make_note("a", "u1", "1");
  Note b = make_note("b", "u2", "1");
  b.trashed_at = "t";
  put(a, true);
  put(b, true);
  put(make_note("c", "u1", "1"), false);
  EXPECT_EQ(sorted(ids_of(get_dirty_notes(conn()).value())), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sorted(db_->get_dirty_ids("notes").value()), (std::vector<std::string>{"a", "b"}));
}

// Prefixes match without regard to case, and "_" matches any single character, as in SQL LIKE. An
// empty prefix matches every note of every user.
TEST_F(NoteCacheTest, FindByPrefixUsesLikeAcrossUsers) {
  put(make_note("abc-1", "u1", "1"));
  put(make_note("abd-2", "u2", "1"));
  put(make_note("xyz-3", "u1", "1"));
  EXPECT_EQ(find_by_prefix(conn(), "").value().size(), 3u);
  EXPECT_EQ(sorted(ids_of(find_by_prefix(conn(), "AB").value())),
            (std::vector<std::string>{"abc-1", "abd-2"}));
  EXPECT_EQ(sorted(ids_of(find_by_prefix(conn(), "ab_-").value())),
            (std::vector<std::string>{"abc-1", "abd-2"}));
  EXPECT_TRUE(find_by_prefix(conn(), "q").value().empty());
}

// Lookup by id is exact and case-sensitive, unlike find_by_prefix.
TEST_F(NoteCacheTest, GetByIdIsExactAndDeleteForgets) {
  put(make_note("abc", "u1", "1"));
  EXPECT_FALSE(get_by_id(conn(), "ABC").value().has_value());
  EXPECT_FALSE(get_by_id(conn(), "ab").value().has_value());
  ASSERT_TRUE(delete_note(conn(), "abc").has_value());
  ASSERT_TRUE(delete_note(conn(), "abc").has_value());  // unknown id: fine
  EXPECT_FALSE(get_by_id(conn(), "abc").value().has_value());
}

// Identical update times are both returned; their relative order is not checked.
TEST_F(NoteCacheTest, EqualUpdateTimesAreBothListed) {
  put(make_note("a", "u1", "same"));
  put(make_note("b", "u1", "same"));
  EXPECT_EQ(sorted(ids_of(list_notes(conn(), "u1", false, false).value())),
            (std::vector<std::string>{"a", "b"}));
}

// These rows are inserted with raw SQL, bypassing upsert. An is_pinned of 2 reads as true. A value
// of 2^32, or text, makes the whole listing fail with an SQLite error.
TEST_F(NoteCacheTest, RowsWrittenByOtherProgramsAreReadStrictly) {
  exec(
      "INSERT INTO notes (id, user_id, is_pinned, created_at, updated_at) "
      "VALUES ('two', 'u1', 2, 'c', 'u')");
  EXPECT_TRUE(get_by_id(conn(), "two").value()->is_pinned);

  exec(
      "INSERT INTO notes (id, user_id, is_pinned, created_at, updated_at) "
      "VALUES ('big', 'u2', 4294967296, 'c', 'u')");
  auto big = list_notes(conn(), "u2", false, false);
  ASSERT_FALSE(big.has_value());
  EXPECT_TRUE(big.error().to_string().starts_with("SQLite error: ")) << big.error().to_string();

  exec(
      "INSERT INTO notes (id, user_id, is_pinned, created_at, updated_at) "
      "VALUES ('text', 'u3', 'yes', 'c', 'u')");
  EXPECT_FALSE(list_notes(conn(), "u3", false, false).has_value());

  // A NULL title, possible in a table another program made without NOT NULL,
  // fails the whole listing.
  exec("DROP TABLE notes");
  // The table is rebuilt without NOT NULL on title so that a NULL can be stored. The valid note
  // written by put does not save the listing once the bad row is present.
  exec(
      "CREATE TABLE notes (id TEXT PRIMARY KEY, user_id TEXT, title TEXT, content TEXT, "
      "is_pinned INTEGER, trashed_at TEXT, created_at TEXT, updated_at TEXT, owner TEXT, "
      "dirty INTEGER NOT NULL DEFAULT 0)");
  put(make_note("ok", "u4", "1"));
  exec(
      "INSERT INTO notes (id, user_id, title, content, is_pinned, created_at, updated_at, owner) "
      "VALUES ('null-title', 'u4', NULL, '', 0, 'c', 'u', '')");
  auto listing = list_notes(conn(), "u4", false, false);
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().to_string(),
            "SQLite error: Invalid column type Null at index: 2, name: title");
}

TEST_F(NoteCacheTest, MissingTableIsAnSqliteError) {
  exec("DROP TABLE notes");
  // A missing table is reported through SQLite's own error text, not as an empty result.
  EXPECT_EQ(count(conn(), "u1").error().to_string(), "SQLite error: no such table: notes");
}

TEST_F(NoteCacheTest, InitTableKeepsExistingNotes) {
  put(make_note("keep", "u1", "1"));
  // A second init_table on an existing table keeps its rows.
  ASSERT_TRUE(init_table(*db_).has_value());
  EXPECT_TRUE(get_by_id(conn(), "keep").value().has_value());
}

}  // namespace
