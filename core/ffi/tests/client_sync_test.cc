// The sync cycle through the client, against a real loopback server that
// keeps notes in memory.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "client_test_support.h"
#include "orvane/auth/jwt.h"
#include "orvane/sqlite/cache_db.h"
#include "quillet/cache/note_cache.h"
#include "testsupport/http_server.h"
#include "testsupport/notes_server.h"

namespace {

using quillet::ffi::QuilletClient;
using quillet::ffi::QuilletError;
using quillet::ffi::SyncResultRecord;
using quillet::model::Note;
using testsupport::ScriptedResponse;

// Two update stamps, kOld earlier than kNew, used to make one side of a note newer than the other.
constexpr const char* kOld = "2020-01-01T00:00:00+00:00";
constexpr const char* kNew = "2030-01-01T00:00:00+00:00";

// Builds a note as the server holds it: body "server body", not pinned, not trashed, created at
// kOld. Only the id, owner, title and update stamp vary.
Note server_note(std::string id, std::string user, std::string title, std::string updated_at) {
  return Note{std::move(id),
              std::move(user),
              std::move(title),
              "server body",
              false,
              std::nullopt,
              kOld,
              std::move(updated_at),
              ""};
}

// Each test gets a fresh folder, a loopback HTTP server with an in-memory notes service on it,
// that address in ZEPHRA_SERVER_URL, and a client signed in as user-1 against it.
class ClientSyncTest : public ::testing::Test {
 protected:
  ClientSyncTest() { connect("user-1"); }

  // A client of `user` signed in against the loopback server.
  void connect(const std::string& user, std::uint64_t expires_at = 4102444800) {
    // The previous client is dropped before the token file is rewritten and a new client opens the
    // same folder.
    client_.reset();
    quillet::ffi::testing::save_sign_in(dir_.path(), http_.base_url(), user, expires_at);
    client_ = QuilletClient::create(dir_.path().string()).value();
  }

  // A direct view of the client's store.
  orvane::sqlite::CacheDb store() {
    // Each call opens its own connection to the client's notes.db, separate from the client's.
    return orvane::sqlite::CacheDb::open_file(dir_.path() / "notes.db").value();
  }
  void put_local(const Note& note, bool dirty) {
    auto db = store();
    ASSERT_TRUE(quillet::cache::upsert(db.connection(), note, dirty).has_value());
  }
  std::optional<Note> local(const std::string& id) {
    auto db = store();
    // The optional is empty when no note with that id is stored.
    return quillet::cache::get_by_id(db.connection(), id).value();
  }
  bool dirty(const std::string& id) {
    auto db = store();
    return quillet::cache::is_dirty(db.connection(), id).value();
  }

  // "METHOD /path" of every notes request since `from`.
  std::vector<std::string> note_requests(std::size_t from = 0) {
    std::vector<std::string> out;
    auto all = http_.requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      // Only paths under /api/notes are kept, so auth requests such as a token refresh are left
      // out.
      if (all[i].path.starts_with("/api/notes")) out.push_back(all[i].method + " " + all[i].path);
    }
    return out;
  }

  SyncResultRecord sync_ok() {
    auto result = client_->sync();
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
    // On failure the expectation records the error, and an empty record is returned so that the
    // test carries on.
    return result.value_or(SyncResultRecord{});
  }

  // Members are initialised in declaration order: url_ and server_ read http_, so http_ must come
  // first. client_ is declared last and so is destroyed first, before the server and folder it
  // uses.
  testsupport::TempDir dir_;
  testsupport::HttpServer http_;
  testsupport::ScopedEnv url_{"ZEPHRA_SERVER_URL", http_.base_url().c_str()};
  testsupport::NotesServer server_{
      http_, [](std::string_view token) { return orvane::auth::decode_jwt_claim(token, "sub"); }};
  std::shared_ptr<QuilletClient> client_;
};

TEST_F(ClientSyncTest, PullStoresNewAndCleanNotesAndCountsThem) {
  server_.put(server_note("n1", "user-1", "one", kNew));
  server_.put(server_note("n2", "user-1", "two", kNew));
  // A clean local copy older than the server's gets overwritten.
  put_local(server_note("n2", "user-1", "stale local", kOld), false);
  // Both server notes count as taken in: n1 is new and n2 replaces the stale clean copy. Nothing
  // is pushed and there are no conflicts.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{2, 0, 0, {}}));
  EXPECT_EQ(local("n1")->title, "one");
  EXPECT_EQ(local("n2")->title, "two");
  EXPECT_FALSE(dirty("n1"));
  // Nothing changed anywhere: the same counts again.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{2, 0, 0, {}}));
}

TEST_F(ClientSyncTest, NewerServerCopyWinsAndTheLocalTextIsKeptAsACopy) {
  server_.put(server_note("n1", "user-1", "server title", kNew));
  // Dirty but older than the server copy: the server version replaces it, and the local title
  // survives only in a conflicted copy.
  put_local(server_note("n1", "user-1", "my unsent title", kOld), true);
  SyncResultRecord result = sync_ok();
  // The counts are one note pulled, one pushed (the copy) and one conflict.
  EXPECT_EQ(result, (SyncResultRecord{1, 1, 1, {}}));  // the copy is pushed as a new note
  EXPECT_EQ(local("n1")->title, "server title");
  EXPECT_FALSE(dirty("n1"));

  auto notes = client_->list_notes().value();
  ASSERT_EQ(notes.size(), 2u);
  auto copy = std::find_if(notes.begin(), notes.end(), [](auto& n) { return n.id != "n1"; });
  EXPECT_EQ(copy->title, "my unsent title (conflicted copy)");
  // The copy takes the local title with a suffix and the local content, which is also "server
  // body" here because server_note set it.
  EXPECT_EQ(copy->content, "server body");
  // The copy was pushed in the same sync, so it is already clean and stored on the server.
  EXPECT_FALSE(dirty(copy->id));
  EXPECT_EQ(server_.get(copy->id)->title, "my unsent title (conflicted copy)");
}

TEST_F(ClientSyncTest, ConflictCopyRules) {
  // Same text on both sides: no copy.
  server_.put(server_note("same", "user-1", "t", kNew));
  put_local(server_note("same", "user-1", "t", kOld), true);
  // An untitled local change gets the plain "Conflicted copy" title.
  Note untitled = server_note("untitled", "user-1", "", kOld);
  untitled.content = "typed offline";
  server_.put(server_note("untitled", "user-1", "remote", kNew));
  put_local(untitled, true);
  // Both server notes are pulled and both dirty local notes conflict. Only "untitled" yields a
  // pushed copy, since "same" has identical text on both sides: 2 pulled, 1 pushed, 2 conflicts.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{2, 1, 2, {}}));
  auto notes = client_->list_notes().value();
  ASSERT_EQ(notes.size(), 3u);
  // Three notes in all: the two server versions and the one copy.
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                          [](auto& n) {
                            return n.title == "Conflicted copy" && n.content == "typed offline";
                          }),
            1);
}

TEST_F(ClientSyncTest, LocalChangeNotOlderThanTheServerIsKeptAndPushed) {
  int n = 0;
  // One server stamp is older than the local 2025 stamp and one is equal to it; in neither case is
  // the local change older.
  for (const char* server_time : {kOld, "2025-01-01T00:00:00+00:00"}) {
    const std::string id = "n" + std::to_string(++n);
    server_.put(server_note(id, "user-1", "server", server_time));
    put_local(server_note(id, "user-1", "local", "2025-01-01T00:00:00+00:00"), true);
  }
  // Nothing is pulled and both local versions are pushed. Each counts as a conflict, yet no copy
  // is made.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{0, 2, 2, {}}));
  for (const auto& note : server_.all()) EXPECT_EQ(note.title, "local");
  EXPECT_EQ(client_->list_notes().value().size(), 2u);  // no conflicted copies
}

TEST_F(ClientSyncTest, DeletionPassRemovesOnlyCleanNotesOfThisUser) {
  Note gone = server_note("gone", "user-1", "gone", kOld);
  Note gone_trashed = server_note("gone-trashed", "user-1", "t", kOld);
  gone_trashed.trashed_at = kOld;
  put_local(gone, false);
  put_local(gone_trashed, false);
  put_local(server_note("unsent", "user-1", "unsent", kOld), true);
  put_local(server_note("other", "user-2", "someone else's", kOld), false);
  SyncResultRecord result = sync_ok();
  // Only "unsent" is pushed; the notes this pass removes are not counted.
  EXPECT_EQ(result, (SyncResultRecord{0, 1, 0, {}}));
  // Clean notes of user-1 that the server no longer lists are removed, whether trashed or not.
  EXPECT_FALSE(local("gone").has_value());
  EXPECT_FALSE(local("gone-trashed").has_value());
  // The clean note of another user is left in place.
  EXPECT_TRUE(local("other").has_value());
  // The dirty note is pushed rather than deleted, and it is clean afterwards.
  EXPECT_FALSE(dirty("unsent"));
  EXPECT_TRUE(server_.get("unsent").has_value());
}

TEST_F(ClientSyncTest, PushUpdatesKnownNotesAndCreatesNewOnes) {
  server_.put(server_note("known", "user-1", "before", kOld));
  put_local(server_note("known", "user-1", "before", kOld), false);
  // This first sync leaves "known" equal on both sides.
  sync_ok();
  ASSERT_TRUE(client_->update_note("known", "after", "edited").has_value());
  auto created = client_->create_note("new", "note").value();

  // Requests before this index belong to earlier calls, so note_requests(mark) sees only this
  // sync.
  const std::size_t mark = http_.requests().size();
  // "known" is dirty and the server's copy is not newer: kept, one conflict.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{0, 2, 1, {}}));
  auto requests = note_requests(mark);
  // The GET comes first; the order of the push requests after it is not fixed, so only those are
  // sorted.
  std::sort(requests.begin() + 1, requests.end());
  // A new note is first tried with PATCH on its id and then created by POST, which is why there is
  // a PATCH for created.id.
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /api/notes", "PATCH /api/notes/" + created.id,
                                                "PATCH /api/notes/known", "POST /api/notes"}));
  EXPECT_EQ(server_.get("known")->title, "after");
  EXPECT_EQ(server_.get(created.id)->title, "new");
  EXPECT_FALSE(dirty(created.id));
  // After the push, the local copy takes the server's update stamp.
  EXPECT_EQ(local(created.id)->updated_at, server_.get(created.id)->updated_at);
}

TEST_F(ClientSyncTest, TrashedNewNoteStaysTrashedEverywhere) {
  auto note = client_->create_note("draft", "to bin").value();
  ASSERT_TRUE(client_->trash_note(note.id).has_value());
  const std::size_t mark = http_.requests().size();
  EXPECT_EQ(sync_ok(), (SyncResultRecord{0, 1, 0, {}}));
  // A trashed new note costs a PATCH that the server does not know, a POST that creates it, then a
  // second PATCH that carries the trash time.
  EXPECT_EQ(note_requests(mark),
            (std::vector<std::string>{"GET /api/notes", "PATCH /api/notes/" + note.id,
                                      "POST /api/notes", "PATCH /api/notes/" + note.id}));
  EXPECT_TRUE(server_.get(note.id)->trashed_at.has_value());
  EXPECT_TRUE(local(note.id)->trashed_at.has_value());
  EXPECT_FALSE(dirty(note.id));

  // A second sync keeps the note in the trash rather than pulling it back untrashed.
  sync_ok();
  EXPECT_TRUE(local(note.id)->trashed_at.has_value());
  EXPECT_EQ(client_->list_trashed_notes().value().size(), 1u);

  // A second device of the same user sees it in the trash too.
  testsupport::TempDir other_dir;
  quillet::ffi::testing::save_sign_in(other_dir.path(), http_.base_url(), "user-1");
  auto other = QuilletClient::create(other_dir.path().string()).value();
  // A second device syncing the same account pulls the note already trashed.
  ASSERT_TRUE(other->sync().has_value());
  EXPECT_TRUE(other->list_notes().value().empty());
  EXPECT_EQ(other->list_trashed_notes().value().size(), 1u);
}

TEST_F(ClientSyncTest, TrashedNewNoteWhoseSecondUpdateFailsStaysDirty) {
  auto note = client_->create_note("draft", "").value();
  ASSERT_TRUE(client_->trash_note(note.id).has_value());
  const std::string path = "/api/notes/" + note.id;
  // Queued responses are used in order. The first PATCH gets 404, so the note is created by POST.
  // The second PATCH, carrying the trash time, gets 503.
  http_.enqueue("PATCH", path, {.status = 404, .body = R"({"error":"Not found"})"});
  http_.enqueue("PATCH", path, {.status = 503, .body = R"({"error":"Try later"})"});
  SyncResultRecord result = sync_ok();
  EXPECT_EQ(result.pushed, 0u);
  // The error names the note by the first 8 characters of its id, then gives the status and the
  // server's "error" text.
  EXPECT_EQ(result.errors, std::vector<std::string>{"Failed to push " + note.id.substr(0, 8) +
                                                    ": API error (503): Try later"});
  // The failed last step leaves the note dirty, although the POST had created it.
  EXPECT_TRUE(dirty(note.id));
  EXPECT_TRUE(local(note.id)->trashed_at.has_value());
}

TEST_F(ClientSyncTest, UntrashedNewNoteCostsOnePatchAndOnePost) {
  auto note = client_->create_note("plain", "").value();
  const std::size_t mark = http_.requests().size();
  sync_ok();
  // Without a trash time there is no second PATCH.
  EXPECT_EQ(note_requests(mark),
            (std::vector<std::string>{"GET /api/notes", "PATCH /api/notes/" + note.id,
                                      "POST /api/notes"}));
}

TEST_F(ClientSyncTest, RestoredNoteIsSentWithoutTrashTime) {
  Note trashed = server_note("t1", "user-1", "t", kOld);
  trashed.trashed_at = kOld;
  server_.put(trashed);
  sync_ok();
  ASSERT_TRUE(client_->restore_note("t1").has_value());
  sync_ok();
  auto requests = http_.requests();
  // The last PATCH is the one that sent the restored note.
  auto patch =
      std::find_if(requests.rbegin(), requests.rend(), [](auto& r) { return r.method == "PATCH"; });
  ASSERT_NE(patch, requests.rend());
  // The restored note's body leaves the trash field out entirely, and the server's copy ends with
  // no trash time.
  EXPECT_EQ(patch->body.find("trashedAt"), std::string::npos);
  EXPECT_FALSE(server_.get("t1")->trashed_at.has_value());
}

TEST_F(ClientSyncTest, NoteRefusedByBothRoutesIsReportedAndStaysDirty) {
  auto note = client_->create_note("x", "").value();
  // Both routes answer 500 with a body that is not JSON.
  http_.enqueue("PATCH", "/api/notes/" + note.id, {.status = 500, .body = "<html>"});
  http_.enqueue("POST", "/api/notes", {.status = 500, .body = "<html>"});
  SyncResultRecord result = sync_ok();
  // The text comes from the POST attempt, with "Create failed" in place of the missing server
  // message.
  EXPECT_EQ(result.errors, std::vector<std::string>{"Failed to push " + note.id.substr(0, 8) +
                                                    ": API error (500): Create failed"});
  EXPECT_TRUE(dirty(note.id));
}

TEST_F(ClientSyncTest, OtherUsersDirtyNotesAreNotPushed) {
  put_local(server_note("theirs", "user-2", "private", kOld), true);
  // A dirty note of user-2 is not pushed by user-1's client and keeps its dirty flag.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{0, 0, 0, {}}));
  EXPECT_FALSE(server_.get("theirs").has_value());
  EXPECT_TRUE(dirty("theirs"));
}

TEST_F(ClientSyncTest, RepeatedServerIdIsProcessedTwice) {
  Note first = server_note("dup", "user-1", "first", kOld);
  Note second = server_note("dup", "user-1", "second", kNew);
  auto item = [](const Note& n) {
    return R"({"id":")" + n.id + R"(","userId":"user-1","title":")" + n.title +
           R"(","content":"","isPinned":false,"createdAt":"c","updatedAt":")" + n.updated_at +
           R"("})";
  };
  // The queued GET lists the same id twice, with the older version first.
  http_.enqueue("GET", "/api/notes",
                {.status = 200, .body = R"({"items":[)" + item(first) + "," + item(second) + "]}"});
  // Each item counts separately, so 2 are pulled although only one note is stored; the later
  // item's title remains.
  EXPECT_EQ(sync_ok(), (SyncResultRecord{2, 0, 0, {}}));
  EXPECT_EQ(local("dup")->title, "second");
}

TEST_F(ClientSyncTest, FailuresOfTheCycle) {
  auto note = client_->create_note("kept", "").value();
  http_.enqueue("GET", "/api/notes", {.status = 500, .body = "<html>"});
  // A failed pull ends the whole cycle with sync_failed; "Unknown error" stands in for a body with
  // no error text.
  EXPECT_EQ(client_->sync().error(), QuilletError::sync_failed("API error (500): Unknown error"));
  EXPECT_TRUE(dirty(note.id));  // nothing pushed
  EXPECT_EQ(QuilletError::sync_failed("API error (401): x").to_string(),
            "Sync failed: API error (401): x");

  {
    auto db = store();
    ASSERT_TRUE(db.connection().execute_batch("DROP TABLE notes").has_value());
  }
  auto broken = client_->sync();
  ASSERT_FALSE(broken.has_value());
  // Inside a sync, store errors are reported as sync_failed rather than as database errors.
  EXPECT_EQ(broken.error(), QuilletError::sync_failed("SQLite error: no such table: notes"));
}

TEST_F(ClientSyncTest, StoreFailureMidPullKeepsTheWritesMadeSoFar) {
  server_.put(server_note("good", "user-1", "stored first", kNew));
  server_.put(server_note("bad", "user-1", "refused", kNew));
  {
    auto db = store();
    // The trigger refuses only an insert of the note with id "bad".
    ASSERT_TRUE(db.connection()
                    .execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON notes "
                                   "WHEN NEW.id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
  }
  // The cycle stops at the refused write and reports the SQLite message.
  EXPECT_EQ(client_->sync().error(), QuilletError::sync_failed("SQLite error: refused"));
  // The note stored before the failure stays, so earlier writes of the pull are not undone.
  EXPECT_EQ(local("good")->title, "stored first");
  EXPECT_FALSE(local("bad").has_value());
}

TEST_F(ClientSyncTest, AuthFailuresStopBeforeAnyNoteRequest) {
  ASSERT_TRUE(client_->logout().has_value());
  // After logout the cycle fails with the account manager's text.
  EXPECT_EQ(client_->sync().error(),
            QuilletError::auth_failed("Not authenticated \xE2\x80\x94 run `login` first"));

  connect("user-1", 1);  // expired: the refresh comes first and is refused
  // An expiry of 1 makes the client refresh first, and the queued 401 refuses that refresh.
  http_.enqueue("POST", "/auth/refresh", {.status = 401, .body = "{}"});
  EXPECT_EQ(client_->sync().error(),
            QuilletError::auth_failed("Token refresh failed: Server rejected refresh"));
  // A refused refresh does not sign the client out.
  EXPECT_TRUE(client_->is_authenticated());
  EXPECT_TRUE(note_requests().empty());

  std::ofstream(dir_.path() / "auth.json") << orvane::auth::serialize_stored_auth(
      {{testsupport::make_jwt(R"({"email":"a@b"})"), "r", 4102444800}, http_.base_url()});
  client_ = QuilletClient::create(dir_.path().string()).value();
  EXPECT_EQ(client_->sync().error(), QuilletError::not_authenticated());
  EXPECT_TRUE(note_requests().empty());
}

TEST_F(ClientSyncTest, UnreachableServerFailsThePull) {
  // This client points at the offline address, so its GET cannot connect.
  quillet::ffi::testing::SignedInClient offline;
  auto note = offline->create_note("kept", "").value();
  auto result = offline->sync();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, QuilletError::Kind::SyncFailed);
  // Connection failures carry an "HTTP error: " message inside sync_failed.
  EXPECT_TRUE(result.error().message.starts_with("HTTP error: ")) << result.error().message;
  // The failed cycle leaves the local note unchanged.
  EXPECT_EQ(offline->get_note(note.id).value(), note);
}

TEST_F(ClientSyncTest, SyncsRunOneAfterTheOtherAndLocalEditsWait) {
  auto note = client_->create_note("before", "").value();
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> first = true;
  // Replaces the notes server's list route. The first call blocks until released and later calls
  // answer at once; both list the in-memory notes as JSON.
  http_.route("GET", "/api/notes", [&](const testsupport::RecordedRequest&) {
    // exchange lets only one caller block, even if two GETs arrive together.
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
    nlohmann::json items = nlohmann::json::array();
    for (const Note& n : server_.all()) {
      items.push_back({{"id", n.id},
                       {"userId", n.user_id},
                       {"title", n.title},
                       {"content", n.content},
                       {"isPinned", n.is_pinned},
                       {"createdAt", n.created_at},
                       {"updatedAt", n.updated_at}});
    }
    return ScriptedResponse{.status = 200, .body = nlohmann::json{{"items", items}}.dump()};
  });

  auto sync1 = std::async(std::launch::async, [&] { return client_->sync(); });
  entered.get_future().wait();  // the first sync now holds the store lock
  // The account lock is free while the cycle runs: this would hang otherwise.
  EXPECT_TRUE(client_->is_authenticated());
  // The second sync and the edit start while the first sync is held inside its pull, and they wait
  // for it.
  auto sync2 = std::async(std::launch::async, [&] { return client_->sync(); });
  auto edit =
      std::async(std::launch::async, [&] { return client_->update_note(note.id, "after", ""); });
  release.set_value();

  EXPECT_TRUE(sync1.get().has_value());
  EXPECT_TRUE(sync2.get().has_value());
  ASSERT_TRUE(edit.get().has_value());
  // The edit survives both syncs.
  EXPECT_EQ(client_->get_note(note.id).value().title, "after");
}

}  // namespace
