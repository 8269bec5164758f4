// The whole core driven through the binding layer, against a real loopback
// server that plays the account and notes routes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Bridge/quillet_ffi.h"
#include "binding_printers.h"
#include "orvane/auth/jwt.h"
#include "testsupport/account_server.h"
#include "testsupport/http_server.h"
#include "testsupport/notes_server.h"
#include "testsupport/temp_dir.h"

namespace {

using quillet::app::BindingInternalError;
using quillet::app::NoteRecord;
using quillet::app::QuilletClient;
using quillet::app::QuilletError;
using quillet::app::SyncResultRecord;

// Drives the client binding end to end against an in-process loopback HTTP server, with account
// and notes routes attached to it. The fixture builds the server pieces and points
// ZEPHRA_SERVER_URL at it, so every client created in a test talks to that server. Each test then
// works through the client's public calls: sign-up, sign-in and sign-out, note edits and sync
// across two stores, and handle copying. The typed errors that come back across the binding are
// checked alongside the results. `quilletError` turns a thrown QuilletError into a comparable
// value, and yields nullopt when the call returns normally.
constexpr const char* kEmail = "ada@example.org";
constexpr const char* kPassword = "correct horse battery staple";

// What `f` throws as a QuilletError, if anything.
std::optional<QuilletError> quilletError(const std::function<void()>& f) {
  try {
    f();
  } catch (const QuilletError& e) {
    // The caught exception is copied into the optional, so it outlives the catch block and can be
    // compared with EXPECT_EQ.
    return e;
  }
  return std::nullopt;
}

class BindingClientTest : public ::testing::Test {
 protected:
  // A client in its own folder, signed in to the account (registered first
  // when `sign_up`).
  std::unique_ptr<QuilletClient> signedIn(const testsupport::TempDir& dir, bool sign_up) {
    // Each folder holds its own store, so two clients built from two TempDirs act as two separate
    // devices on one account.
    auto client = std::make_unique<QuilletClient>(dir.path().string());
    // Registration must happen once per account; the second device in the first test passes false
    // so it only signs in.
    if (sign_up) client->registerAccount(kEmail, kPassword);
    client->login(kEmail, kPassword);
    return client;
  }

  testsupport::TempDir dir_;
  testsupport::HttpServer http_;
  // Members are built in declaration order, so http_ exists before the account and notes routes
  // are attached to it.
  testsupport::AccountServer accounts_{http_};
  testsupport::NotesServer notes_{
      http_, [this](std::string_view token) { return accounts_.user_for_token(token); }};
  // Declared after http_, because it reads the server's base URL; it must be set before any
  // QuilletClient is constructed in a test body.
  testsupport::ScopedEnv url_{"ZEPHRA_SERVER_URL", http_.base_url().c_str()};
};

TEST_F(BindingClientTest, SignUpSignInCreateSyncAndListOnTwoDevices) {
  QuilletClient client(dir_.path().string());
  EXPECT_FALSE(client.isAuthenticated());
  // A fresh store with no session refuses note access with the message-less NotAuthenticated case.
  EXPECT_EQ(quilletError([&] { client.listNotes(); }), QuilletError::notAuthenticated());

  client.registerAccount(kEmail, kPassword);
  EXPECT_FALSE(client.isAuthenticated());  // sign-up does not sign in
  auto wrong = quilletError([&] { client.login(kEmail, "wrong password"); });
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(wrong->kind(), QuilletError::Case::AuthFailed);
  EXPECT_FALSE(wrong->message().empty());

  client.login(kEmail, kPassword);
  EXPECT_TRUE(client.isAuthenticated());
  EXPECT_EQ(client.currentEmail(), kEmail);
  EXPECT_EQ(client.currentUserId(), accounts_.user_id(kEmail));

  const NoteRecord note = client.createNote("Grüße", "first line\nsecond ✓");
  // The tuple reads as pulled, pushed, conflicts, errors: nothing to pull yet, the one new note
  // pushed, no conflicts or errors.
  EXPECT_EQ(client.sync(), (SyncResultRecord{0, 1, 0, {}}));
  ASSERT_TRUE(notes_.get(note.id).has_value());
  EXPECT_EQ(notes_.get(note.id)->content, "first line\nsecond ✓");
  // getNote is compared with the listing, rather than the value createNote returned, because sync
  // may have updated the stored record.
  EXPECT_EQ(client.listNotes(), std::vector<NoteRecord>{client.getNote(note.id)});

  // Another device signs in to the same account and pulls the note.
  testsupport::TempDir other_dir;
  auto other = signedIn(other_dir, false);
  // The second store starts empty, so its first sync pulls the one note and has nothing of its own
  // to push.
  EXPECT_EQ(other->sync(), (SyncResultRecord{1, 0, 0, {}}));
  const auto pulled = other->listNotes();
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_EQ(pulled[0].id, note.id);
  EXPECT_EQ(pulled[0].title, "Grüße");

  client.logout();
  EXPECT_FALSE(client.isAuthenticated());
  auto signed_out = quilletError([&] { client.sync(); });
  ASSERT_TRUE(signed_out.has_value());
  EXPECT_EQ(signed_out->kind(), QuilletError::Case::AuthFailed);  // the token step fails
}

TEST_F(BindingClientTest, EveryLocalOperationAndItsTypedErrors) {
  auto client = signedIn(dir_, true);
  const NoteRecord a = client->createNote("alpha", "one");
  const NoteRecord b = client->createNote("beta", "two");
  EXPECT_EQ(client->noteCount(), 2u);

  client->pinNote(a.id, true);
  // Looking a note up by the first 8 characters of its id is accepted as well as the full id.
  EXPECT_TRUE(client->getNote(a.id.substr(0, 8)).isPinned);
  ASSERT_EQ(client->listPinnedNotes().size(), 1u);
  EXPECT_EQ(client->listPinnedNotes()[0].id, a.id);

  client->trashNote(b.id);
  ASSERT_EQ(client->listTrashedNotes().size(), 1u);
  // Trashing stamps trashedAt; restoring clears it, which removes the note from the trashed list.
  EXPECT_TRUE(client->listTrashedNotes()[0].trashedAt.has_value());
  client->restoreNote(b.id);
  EXPECT_TRUE(client->listTrashedNotes().empty());

  const NoteRecord updated = client->updateNote(b.id, "beta", "zwei ✓");
  EXPECT_EQ(updated.content, "zwei ✓");
  // The upper-case query matches lower-case content, so search ignores ASCII case.
  ASSERT_EQ(client->searchNotes("ZWEI").size(), 1u);
  EXPECT_EQ(client->searchNotes("ZWEI")[0], updated);

  client->deleteNote(a.id);
  EXPECT_EQ(client->noteCount(), 1u);

  // An unknown id comes back as DatabaseError, with the id echoed in the message.
  EXPECT_EQ(quilletError([&] { client->updateNote("nope", "t", "c"); }),
            QuilletError::databaseError("Note not found: nope"));
  // After deleteNote the id is gone, not merely trashed, so a lookup fails the same way as for an
  // id that never existed.
  EXPECT_EQ(quilletError([&] { client->getNote(a.id); }),
            QuilletError::databaseError("Note not found: " + a.id));

  // Text that is not UTF-8 is refused by the core before anything is stored.
  try {
    client->createNote("caf\xe9", "latin-1");
    FAIL() << "nothing thrown";
  } catch (const BindingInternalError& e) {
    // A failure to convert an argument surfaces as a BindingInternalError of kind coreFailure, not
    // as a QuilletError.
    EXPECT_EQ(e.kind(), BindingInternalError::Case::coreFailure);
    EXPECT_STREQ(e.what(), "Failed to convert arg 'title': invalid UTF-8 text");
  }
  // The count is still 1, so the refused title left nothing behind in the store.
  EXPECT_EQ(client->noteCount(), 1u);
}

TEST_F(BindingClientTest, AClientHandleWrittenAndReadIsANewReference) {
  auto client = signedIn(dir_, true);
  quillet::app::ByteWriter writer;
  quillet::app::FfiConverterTypeQuilletClient::write(*client, writer);
  // A client handle travels as 8 bytes, the width of a pointer value in the byte form.
  ASSERT_EQ(writer.bytes().size(), 8u);
  {
    quillet::app::ByteReader reader(writer.bytes());
    // Reading the handle gives a separate owning object over the same core client, so writes
    // through it land in the same store.
    auto copy = quillet::app::FfiConverterTypeQuilletClient::read(reader);
    copy->createNote("through the copy", "");
  }  // the copy's reference is freed; the client lives on
  EXPECT_EQ(client->noteCount(), 1u);
}

}  // namespace
