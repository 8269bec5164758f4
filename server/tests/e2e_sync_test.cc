// The whole client core against the real server: two QuilletClient instances
// with their own data folders on one account, syncing through loopback HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "orvane/auth/auth_manager.h"
#include "orvane/auth/tokens.h"
#include "quillet_ffi/quillet_client.h"
#include "server_fixture.h"

namespace quillet::server::testing {
namespace {

using ffi::QuilletClient;
using ffi::QuilletError;
using model::NoteRecord;
using namespace std::chrono_literals;

// Both clients use one account: it is registered once, from A, and then each client logs in with
// the same pair.
constexpr const char* kEmail = "ada@example.org";
constexpr const char* kPassword = "correct horse battery staple";

// Each test builds a fresh ServerTest and a fresh temporary folder. `a` and `b` stay null until
// client() or sign_up_both() assigns them.
class EndToEndTest : public ::testing::Test {
 protected:
  // A client whose store and token file live in a folder of its own.
  std::shared_ptr<QuilletClient> client(const std::string& name) {
    // The variable is set only while `env` is alive, which covers the create call, so the client
    // is built against this test's loopback URL.
    testsupport::ScopedEnv env("ZEPHRA_SERVER_URL", server.url().c_str());
    auto made = QuilletClient::create((folders.path() / name).string());
    // A throw is used instead of ASSERT, because gtest's fatal assertions can only be used in
    // functions that return void.
    if (!made) throw std::runtime_error(made.error().to_string());
    return *made;
  }

  // A and B signed in to one account created on A.
  void sign_up_both() {
    // The folder names differ, so the two clients never share a store or a token file.
    a = client("a");
    b = client("b");
    // An ASSERT failure here returns only from this helper, not from the calling test, so the test
    // goes on with whatever was set up.
    ASSERT_TRUE(a->register_account(kEmail, kPassword).has_value());
    ASSERT_TRUE(a->login(kEmail, kPassword).has_value());
    ASSERT_TRUE(b->login(kEmail, kPassword).has_value());
  }

  // A failed call or any per-item error is recorded as a non-fatal failure. On a failed call the
  // helper returns a value-initialised record, so the counts that callers check will not match
  // either.
  static ffi::SyncResultRecord sync(QuilletClient& client) {
    auto result = client.sync();
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
    if (!result) return {};
    EXPECT_EQ(result->errors, std::vector<std::string>{});
    return *result;
  }

  static std::optional<NoteRecord> find(const std::vector<NoteRecord>& notes,
                                        std::string_view title) {
    // The note is matched on title by projection. With duplicate titles the first one in list
    // order is returned.
    auto found = std::ranges::find(notes, title, &NoteRecord::title);
    if (found == notes.end()) return std::nullopt;
    return *found;
  }

  static std::vector<NoteRecord> active(QuilletClient& client) {
    // value() throws if the listing fails, which ends the test with an exception rather than a
    // plain assertion.
    return client.list_notes().value();
  }

  ServerTest server;
  testsupport::TempDir folders;
  std::shared_ptr<QuilletClient> a;
  std::shared_ptr<QuilletClient> b;
};

TEST_F(EndToEndTest, ANoteAndItsEditTravelBetweenTwoDevices) {
  sign_up_both();
  auto created = a->create_note("Groceries", "eggs");
  ASSERT_TRUE(created.has_value());

  // A's first cycle uploads its single new note. B's first cycle then pulls exactly that note.
  EXPECT_EQ(sync(*a).pushed, 1u);
  auto first = sync(*b);
  EXPECT_EQ(first.pulled, 1u);
  auto on_b = find(active(*b), "Groceries");
  ASSERT_TRUE(on_b.has_value());
  // The note keeps the id it was given on A, so later edits on either side refer to the same
  // record.
  EXPECT_EQ(on_b->id, created->id);
  EXPECT_EQ(on_b->content, "eggs");

  ASSERT_TRUE(b->update_note(created->id, "Groceries", "eggs, milk").has_value());
  EXPECT_EQ(sync(*b).pushed, 1u);
  sync(*a);
  // A's sync pulled B's edit. The size check confirms the edit replaced the note instead of adding
  // a second one.
  EXPECT_EQ(find(active(*a), "Groceries")->content, "eggs, milk");
  EXPECT_EQ(active(*a).size(), 1u);
}

TEST_F(EndToEndTest, TrashAndRestoreReachTheOtherDevice) {
  sign_up_both();
  auto note = a->create_note("Old plan", "");
  sync(*a);
  sync(*b);

  // A trashed note leaves B's active list but stays listed, with a trash time, among B's trashed
  // notes.
  ASSERT_TRUE(a->trash_note(note->id).has_value());
  sync(*a);
  sync(*b);
  EXPECT_FALSE(find(active(*b), "Old plan").has_value());
  auto trashed = b->list_trashed_notes().value();
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(trashed[0].trashed_at.has_value());

  // Restoring works from the other device too: after B restores and both sync, A shows the note as
  // active and its trash is empty.
  ASSERT_TRUE(b->restore_note(note->id).has_value());
  sync(*b);
  sync(*a);
  EXPECT_TRUE(find(active(*a), "Old plan").has_value());
  EXPECT_TRUE(a->list_trashed_notes().value().empty());
}

TEST_F(EndToEndTest, AConflictKeepsBothTextsOnTheServer) {
  sign_up_both();
  auto note = a->create_note("Plan", "v0");
  sync(*a);
  sync(*b);

  // Both edit the same note offline; B's edit reaches the server first.
  ASSERT_TRUE(a->update_note(note->id, "Plan", "from A").has_value());
  ASSERT_TRUE(b->update_note(note->id, "Plan", "from B").has_value());
  auto b_sync = sync(*b);
  // The test expects B's cycle to report one conflict and still push B's edit.
  EXPECT_EQ(b_sync.conflicts, 1u);
  EXPECT_EQ(b_sync.pushed, 1u);

  // A loses: the server's copy wins and A's text becomes a conflicted copy.
  auto a_sync = sync(*a);
  EXPECT_EQ(a_sync.conflicts, 1u);
  EXPECT_EQ(find(active(*a), "Plan")->content, "from B");
  // The losing text is kept in a new note whose title is the original title followed by "
  // (conflicted copy)".
  auto copy = find(active(*a), "Plan (conflicted copy)");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->content, "from A");
  EXPECT_EQ(a_sync.pushed, 1u);  // the copy went up in the same cycle

  sync(*b);
  EXPECT_EQ(find(active(*b), "Plan")->content, "from B");
  EXPECT_EQ(find(active(*b), "Plan (conflicted copy)")->content, "from A");
  // B ends with exactly two notes: the winning original and A's conflicted copy.
  EXPECT_EQ(active(*b).size(), 2u);
}

TEST_F(EndToEndTest, AnExpiredAccessTokenIsRenewedWithoutTheUserNoticing) {
  sign_up_both();
  a->create_note("Before", "");
  sync(*a);
  // The path of A's token file inside its own client folder.
  const auto auth_file = folders.path() / "a" / "auth.json";
  // Reads the whole token file and parses it. value() throws if the stored auth cannot be parsed.
  const auto read_tokens = [&] {
    std::ifstream in(auth_file);
    return orvane::auth::parse_stored_auth(
               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
        .value()
        .tokens;
  };
  const auto before = read_tokens();

  // Two hours later, for the server and for the client alike.
  server.test_clock().advance(2h);
  // 7200 seconds is the same two hours the server clock was moved, so both sides agree on the
  // time.
  a->set_clock_for_testing([] { return orvane::auth::system_unix_seconds() + 7200; });
  // After the advance, the server refuses the access token that A stored earlier.
  EXPECT_EQ(server.get("/api/notes", before.access_token).status, 401);

  a->create_note("After", "");
  auto result = sync(*a);
  EXPECT_EQ(result.pushed, 1u);
  EXPECT_EQ(result.pulled, 1u);
  const auto after = read_tokens();
  // Both tokens were replaced during the sync, and the new access token is accepted.
  EXPECT_NE(after.access_token, before.access_token);
  EXPECT_NE(after.refresh_token, before.refresh_token);
  EXPECT_EQ(server.get("/api/notes", after.access_token).status, 200);
  // Once rotated, the old refresh token is refused.
  EXPECT_EQ(server.post("/auth/refresh", {{"refresh_token", before.refresh_token}}).status, 401);
}

TEST_F(EndToEndTest, AWrongPasswordIsRefused) {
  a = client("a");
  ASSERT_TRUE(a->register_account(kEmail, kPassword).has_value());
  auto refused = a->login(kEmail, "not the password");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, QuilletError::Kind::AuthFailed);
  // A refused login leaves the client signed out. Registering the same email a second time also
  // fails.
  EXPECT_FALSE(a->is_authenticated());
  EXPECT_FALSE(a->register_account(kEmail, kPassword).has_value());  // taken
}

}  // namespace
}  // namespace quillet::server::testing
