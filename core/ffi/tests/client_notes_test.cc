/*
 * Exercises the local note operations of a signed-in client against its store, with no server
 * answering. SignedInClient saves a sign-in for user-1 and opens a client in a temporary folder.
 * The is_dirty helper opens the same notes.db through a second connection to read a note's unsent
 * flag, so the tests see what the client actually stored. The tests cover which calls need a
 * sign-in, list order after pinning, trashing and restoring, id prefixes, search matching, store
 * failures and concurrent updates.
 */
#include <gtest/gtest.h>

#include <thread>

#include "client_test_support.h"
#include "orvane/sqlite/cache_db.h"
#include "quillet/cache/note_cache.h"

namespace {

using quillet::ffi::NoteRecord;
using quillet::ffi::QuilletClient;
using quillet::ffi::QuilletError;
using quillet::ffi::testing::SignedInClient;

// Reduces notes to their ids so that list order can be compared directly.
std::vector<std::string> ids(const std::vector<NoteRecord>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.id);
  return out;
}

bool is_dirty(const SignedInClient& client, const std::string& id) {
  auto db = orvane::sqlite::CacheDb::open_file(client.dir() / "notes.db");
  // Opens a separate connection on each call, so it reads what the client has written to the file
  // at that moment.
  return quillet::cache::is_dirty(db->connection(), id).value();
}

TEST(ClientNotesTest, SignedOutListingAndCreatingNeedASignIn) {
  SignedInClient client;
  auto note = client->create_note("T", "C").value();
  ASSERT_TRUE(client->logout().has_value());
  // Logout succeeds even when the client is already signed out.
  EXPECT_TRUE(client->logout().has_value());  // twice in a row is fine

  // Listing, counting, searching and creating are all refused with the same not_authenticated
  // error.
  const QuilletError signed_out = QuilletError::not_authenticated();
  EXPECT_EQ(client->list_notes().error(), signed_out);
  EXPECT_EQ(client->list_pinned_notes().error(), signed_out);
  EXPECT_EQ(client->list_trashed_notes().error(), signed_out);
  EXPECT_EQ(client->note_count().error(), signed_out);
  EXPECT_EQ(client->search_notes("t").error(), signed_out);
  EXPECT_EQ(client->create_note("x", "y").error(), signed_out);

  // Operations by id work on any stored note.
  EXPECT_EQ(client->get_note(note.id).value().title, "T");
  EXPECT_EQ(client->update_note(note.id, "T2", "C2").value().title, "T2");
  EXPECT_TRUE(client->pin_note(note.id, true).has_value());
  EXPECT_TRUE(client->trash_note(note.id).has_value());
  EXPECT_TRUE(client->restore_note(note.id).has_value());
  EXPECT_TRUE(client->delete_note(note.id).has_value());

  // Session queries report the manager's own text.
  EXPECT_EQ(client->current_email().error(),
            QuilletError::auth_failed("Not authenticated \xE2\x80\x94 run `login` first"));
  EXPECT_EQ(client->current_user_id().error().kind, QuilletError::Kind::AuthFailed);
  EXPECT_FALSE(client->is_authenticated());
}

TEST(ClientNotesTest, SessionQueries) {
  SignedInClient client;
  EXPECT_TRUE(client->is_authenticated());
  // The email is the user id followed by "@example.org", as save_sign_in wrote it.
  EXPECT_EQ(client->current_email().value(), "user-1@example.org");
  EXPECT_EQ(client->current_user_id().value(), "user-1");
}

TEST(ClientNotesTest, NewNotesAreDirtyAndFreshlyStamped) {
  SignedInClient client;
  NoteRecord note = client->create_note("Title", "Body").value();
  EXPECT_FALSE(note.is_pinned);
  EXPECT_FALSE(note.trashed_at.has_value());
  // A new note's creation and update stamps are equal.
  EXPECT_EQ(note.created_at, note.updated_at);
  // A new note is marked dirty in the store as soon as it is created.
  EXPECT_TRUE(is_dirty(client, note.id));
  EXPECT_EQ(client->list_notes().value(), std::vector<NoteRecord>{note});
  EXPECT_EQ(client->note_count().value(), 1u);
}

TEST(ClientNotesTest, PinTrashAndRestoreReorderTheLists) {
  SignedInClient client;
  NoteRecord a = client->create_note("a", "").value();
  NoteRecord b = client->create_note("b", "").value();
  ASSERT_TRUE(client->pin_note(a.id, true).has_value());
  EXPECT_EQ(ids(client->list_notes().value()).front(), a.id);
  EXPECT_EQ(ids(client->list_pinned_notes().value()), std::vector<std::string>{a.id});
  ASSERT_TRUE(client->pin_note(b.id, true).has_value());
  ASSERT_TRUE(client->pin_note(a.id, true).has_value());  // already pinned: still moves up
  // Pinning a again after b was pinned brings a back to the front, so the order follows the latest
  // pin, not only the pinned flag.
  EXPECT_EQ(ids(client->list_notes().value()).front(), a.id);

  ASSERT_TRUE(client->trash_note(b.id).has_value());
  EXPECT_EQ(ids(client->list_notes().value()), std::vector<std::string>{a.id});
  // The count leaves out trashed notes: two created, one trashed, count 1.
  EXPECT_EQ(client->note_count().value(), 1u);
  auto trashed = client->list_trashed_notes().value();
  ASSERT_EQ(ids(trashed), std::vector<std::string>{b.id});
  EXPECT_TRUE(trashed.front().trashed_at.has_value());
  EXPECT_TRUE(trashed.front().is_pinned);  // trashing keeps the pin

  ASSERT_TRUE(client->restore_note(b.id).has_value());
  // b, still pinned and restored last, returns to the front of the list.
  EXPECT_EQ(ids(client->list_notes().value()).front(), b.id);
  EXPECT_FALSE(client->get_note(b.id).value().trashed_at.has_value());
  EXPECT_TRUE(client->list_trashed_notes().value().empty());
}

TEST(ClientNotesTest, UpdateKeepsEverythingElse) {
  SignedInClient client;
  NoteRecord note = client->create_note("old", "old").value();
  ASSERT_TRUE(client->trash_note(note.id).has_value());
  NoteRecord updated = client->update_note(note.id, "new", "body").value();
  EXPECT_EQ(updated.title, "new");
  EXPECT_EQ(updated.content, "body");
  EXPECT_EQ(updated.created_at, note.created_at);
  EXPECT_TRUE(updated.trashed_at.has_value());
  // GE rather than GT, because the new stamp may equal the old one.
  EXPECT_GE(updated.updated_at, note.updated_at);
}

TEST(ClientNotesTest, MissingNotesAndPrefixes) {
  SignedInClient client;
  // With no notes, the empty id finds nothing, and the message ends with that empty id.
  EXPECT_EQ(client->get_note("").error(), QuilletError::database("Note not found: "));
  NoteRecord only = client->create_note("one", "").value();
  // The empty string is a prefix of every id, so with one note it resolves to that note.
  EXPECT_EQ(client->get_note("").value(), only);
  client->create_note("two", "");
  EXPECT_EQ(client->get_note("").error(),
            QuilletError::database("Ambiguous ID prefix '' matches 2 notes"));
  // An eight-character prefix of the id is enough to find the note here.
  EXPECT_EQ(client->get_note(only.id.substr(0, 8)).value(), only);

  for (auto error :
       {client->update_note("nope", "t", "c").error(), client->pin_note("nope", true).error(),
        client->trash_note("nope").error(), client->restore_note("nope").error()}) {
    EXPECT_EQ(error, QuilletError::database("Note not found: nope"));
  }
  EXPECT_EQ(client->update_note("nope", "t", "c").error().to_string(),
            "Database error: Note not found: nope");
  // Deleting a missing id is not an error, unlike the other changes above.
  EXPECT_TRUE(client->delete_note("nope").has_value());
}

TEST(ClientNotesTest, SearchIgnoresCaseAndSkipsTrash) {
  SignedInClient client;
  NoteRecord shopping = client->create_note("Shopping", "milk, \xC3\x84pfel").value();
  NoteRecord trashed = client->create_note("Secret", "milk").value();
  ASSERT_TRUE(client->trash_note(trashed.id).has_value());
  // An upper-case query matches the mixed-case title. The trashed "Secret" note also contains
  // "milk" but is left out of every result.
  EXPECT_EQ(ids(client->search_notes("SHOP").value()), std::vector<std::string>{shopping.id});
  // Case is also ignored for this non-ASCII query against the stored content, not only for ASCII
  // letters.
  EXPECT_EQ(ids(client->search_notes("\xC3\xA4PFEL").value()),
            std::vector<std::string>{shopping.id});
  EXPECT_EQ(ids(client->search_notes("MILK").value()), std::vector<std::string>{shopping.id});
  EXPECT_TRUE(client->search_notes("secret").value().empty());
  // An empty query matches every note not in the trash: one here.
  EXPECT_EQ(client->search_notes("").value().size(), 1u);
}

TEST(ClientNotesTest, AStoreFailureIsADatabaseError) {
  SignedInClient client;
  {
    auto db = orvane::sqlite::CacheDb::open_file(client.dir() / "notes.db");
    // Dropping the table through a second connection makes the client's next query fail.
    ASSERT_TRUE(db->connection().execute_batch("DROP TABLE notes").has_value());
  }
  EXPECT_EQ(client->list_notes().error(),
            QuilletError::database("SQLite error: no such table: notes"));
}

TEST(ClientNotesTest, ConcurrentEditsOfOneNoteAreAppliedOneAfterTheOther) {
  SignedInClient client;
  NoteRecord note = client->create_note("start", "").value();
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      for (int j = 0; j < 25; ++j) {
        EXPECT_TRUE(client->update_note(note.id, std::to_string(i), std::to_string(j)));
      }
    });
  }
  for (auto& w : writers) w.join();
  // Each update sets title and content together, and every thread's last update writes content
  // "24". Whichever update runs last is some thread's last one, so the content is "24", while the
  // title may be any of "0" to "3".
  EXPECT_EQ(client->get_note(note.id).value().content, "24");
}

}  // namespace
