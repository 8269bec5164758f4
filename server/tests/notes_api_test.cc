// The notes routes through HTTP: shapes, stamps, scoping, paging and errors.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "orvane/platform/uuid.h"
#include "server_fixture.h"

namespace quillet::server::testing {
namespace {

using namespace std::chrono_literals;

// Each call makes a fresh random id. "someone-else" is sent as the user id so the tests can check
// that the server ignores it and stores the token's user instead.
Json new_note(std::string_view title, std::string_view content = "body") {
  return {{"id", orvane::platform::new_uuid_v4()},
          {"userId", "someone-else"},
          {"title", title},
          {"content", content},
          {"isPinned", false}};
}

// The stamp is a date, a "T" and a time, then an optional fraction of 3, 6 or 9 digits, then a
// literal "+00:00". regex_match needs the whole string to fit: "2024-05-01T10:00:00+00:00"
// matches, but the same time ending in "Z" does not.
bool is_stamp(const Json& value) {
  static const std::regex form(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  return value.is_string() && std::regex_match(value.get<std::string>(), form);
}

class NotesApiTest : public ::testing::Test {
 protected:
  ServerTest server;
  // `ada` is initialised from `server`, so `server` must stay declared above it.
  Session ada = server.sign_up_and_in("ada@example.org");
};

TEST_F(NotesApiTest, CreateStoresTheNoteForTheTokensUser) {
  Json body = new_note("Groceries", "eggs\nmilk");
  auto created = server.post("/api/notes", body, ada.access_token);

  ASSERT_EQ(created.status, 201);
  const Json& note = created.body;
  std::vector<std::string> keys;
  // The keys are compared in order, and the expected list is written alphabetically.
  for (const auto& [key, value] : note.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "createdAt", "id", "isPinned", "owner",
                                            "title", "trashedAt", "updatedAt", "userId"}));
  EXPECT_EQ(note["id"], body["id"]);
  // The server took the user id from the token, not from the body's "someone-else".
  EXPECT_EQ(note["userId"], ada.user_id);
  EXPECT_EQ(note["title"], "Groceries");
  EXPECT_EQ(note["content"], "eggs\nmilk");
  EXPECT_EQ(note["isPinned"], false);
  EXPECT_TRUE(note["trashedAt"].is_null());
  // A note created without an owner gets an empty owner string, and its created and updated stamps
  // are equal.
  EXPECT_EQ(note["owner"], "");
  EXPECT_TRUE(is_stamp(note["createdAt"])) << note["createdAt"];
  EXPECT_EQ(note["createdAt"], note["updatedAt"]);

  auto listed = server.get("/api/notes?limit=200", ada.access_token);
  ASSERT_EQ(listed.status, 200);
  // The list holds exactly the stored note. With everything on one page, the reply has no
  // "nextCursor" key.
  EXPECT_EQ(listed.body["items"], Json::array({note}));
  EXPECT_FALSE(listed.body.contains("nextCursor"));

  // Posting the same id again is refused with 409 and a fixed error body.
  auto again = server.post("/api/notes", body, ada.access_token);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, Json({{"error", "A note with this id exists"}}));
}

TEST_F(NotesApiTest, PatchReplacesPresentMembersAndClearsAnAbsentTrashTime) {
  Json body = new_note("Title", "Text");
  const std::string path = "/api/notes/" + body["id"].get<std::string>();
  const Json created = server.post("/api/notes", body, ada.access_token).body;

  // This patch carries only the id, the pin flag and a trash time. Every other member is absent.
  auto trashed = server.patch(
      path, {{"id", body["id"]}, {"isPinned", true}, {"trashedAt", "2024-05-01T10:00:00+00:00"}},
      ada.access_token);
  ASSERT_EQ(trashed.status, 200);
  EXPECT_EQ(trashed.body["title"], "Title");  // absent members stay
  EXPECT_EQ(trashed.body["content"], "Text");
  EXPECT_EQ(trashed.body["isPinned"], true);
  EXPECT_EQ(trashed.body["trashedAt"], "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(trashed.body["createdAt"], created["createdAt"]);
  // Comparing the stamps as strings works as a time order because every stamp has the same fixed
  // form and offset.
  EXPECT_GT(trashed.body["updatedAt"].get<std::string>(), created["updatedAt"].get<std::string>());

  // What the client sends for a restored note: everything but "trashedAt".
  auto restored = server.patch(
      path, {{"id", body["id"]}, {"title", "New"}, {"content", ""}, {"isPinned", false}},
      ada.access_token);
  ASSERT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body["title"], "New");
  EXPECT_EQ(restored.body["content"], "");
  EXPECT_TRUE(restored.body["trashedAt"].is_null());
  // The list reflects the patched note exactly.
  EXPECT_EQ(server.get("/api/notes", ada.access_token).body["items"][0], restored.body);
}

TEST_F(NotesApiTest, UpdatedAtGrowsWithEveryWriteEvenWhenTheClockStands) {
  // With the clock frozen, each write must still get a strictly later "updatedAt" than the one
  // before.
  server.test_clock().freeze();
  Json body = new_note("t");
  const std::string path = "/api/notes/" + body["id"].get<std::string>();
  std::string previous = server.post("/api/notes", body, ada.access_token).body["updatedAt"];
  for (int i = 0; i < 3; ++i) {
    // The patch body leaves out "id", and it is still accepted.
    std::string next = server.patch(path, {{"title", "t"}}, ada.access_token).body["updatedAt"];
    EXPECT_GT(next, previous);
    previous = next;
  }
  server.test_clock().advance(-3600s);  // a clock set back does not move stamps back either
  EXPECT_GT(
      server.patch(path, {{"title", "t"}}, ada.access_token).body["updatedAt"].get<std::string>(),
      previous);
}

TEST_F(NotesApiTest, UsersNeitherSeeNorChangeEachOthersNotes) {
  Session bob = server.sign_up_and_in("bob@example.org");
  Json body = new_note("Ada's secret");
  const Json stored = server.post("/api/notes", body, ada.access_token).body;
  const std::string path = "/api/notes/" + body["id"].get<std::string>();

  EXPECT_EQ(server.get("/api/notes", bob.access_token).body["items"], Json::array());
  auto patched = server.patch(path, {{"title", "Bob was here"}}, bob.access_token);
  // Another user's note answers 404 with the same body as an unknown id, as in the table in
  // BadRequestsGetAClearError.
  EXPECT_EQ(patched.status, 404);
  EXPECT_EQ(patched.body, Json({{"error", "Not found"}}));
  Json takeover = body;
  takeover["title"] = "Bob was here";
  // Reusing Ada's id from Bob's account is refused as a conflict, and Ada's stored note is left
  // unchanged.
  EXPECT_EQ(server.post("/api/notes", takeover, bob.access_token).status, 409);

  EXPECT_EQ(server.get("/api/notes", ada.access_token).body["items"], Json::array({stored}));
}

TEST_F(NotesApiTest, PagingNeitherSkipsNorRepeatsWhileNotesChange) {
  std::vector<std::string> ids;
  // 450 notes are created, so pages of 200 give two full pages and a partial one.
  for (int i = 0; i < 450; ++i) {
    Json body = new_note("note " + std::to_string(i));
    ids.push_back(body["id"]);
    ASSERT_EQ(server.post("/api/notes", body, ada.access_token).status, 201);
  }

  std::vector<std::string> seen;
  std::vector<std::size_t> page_sizes;
  std::string cursor;
  // Ten rounds is only an upper bound. The loop ends when a reply has no "nextCursor".
  for (int page = 0; page < 10; ++page) {
    auto result = server.get("/api/notes?limit=200" + (cursor.empty() ? "" : "&cursor=" + cursor),
                             ada.access_token);
    ASSERT_EQ(result.status, 200);
    page_sizes.push_back(result.body["items"].size());
    for (const Json& note : result.body["items"]) seen.push_back(note["id"]);
    if (!result.body.contains("nextCursor")) break;
    cursor = result.body["nextCursor"];

    // Between pages: edit notes on both sides of the cursor and add new ones.
    for (std::size_t index :
         {std::size_t{0}, std::size_t{199}, std::size_t{250}, std::size_t{449}}) {
      ASSERT_EQ(
          server.patch("/api/notes/" + ids[index], {{"title", "edited"}}, ada.access_token).status,
          200);
    }
    // A note is added after each page that has a cursor. That happens twice, since the loop breaks
    // before adding after the last page.
    Json added = new_note("added while paging");
    ids.push_back(added["id"]);
    ASSERT_EQ(server.post("/api/notes", added, ada.access_token).status, 201);
  }

  // 450 notes plus 2 added gives 452, split as 200, 200 and 52.
  EXPECT_EQ(page_sizes, (std::vector<std::size_t>{200, 200, 52}));
  // The ids were pushed as the notes were created, so this checks creation order with nothing
  // skipped or repeated.
  EXPECT_EQ(seen, ids);  // every note once, in creation order
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());

  // Larger pages are capped.
  for (int i = 0; i < 50; ++i) server.post("/api/notes", new_note("more"), ada.access_token);
  auto capped = server.get("/api/notes?limit=100000", ada.access_token);
  EXPECT_EQ(capped.body["items"].size(), 500u);
  EXPECT_TRUE(capped.body.contains("nextCursor"));
  EXPECT_EQ(server.get("/api/notes", ada.access_token).body["items"].size(), 200u);
}

TEST_F(NotesApiTest, BadRequestsGetAClearError) {
  const std::string id = orvane::platform::new_uuid_v4();
  const std::string token = ada.access_token;
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string error;
  };
  // Each case gives the raw method, path and body text, so malformed and oversized bodies can be
  // sent. The large case is 1<<20 'x' characters plus the JSON around them, which is more than
  // 1048576 bytes.
  const Case cases[] = {
      {"POST", "/api/notes", R"({"title":"no id"})", 400, "`id` is missing"},
      {"POST", "/api/notes", R"({"id":"ABC"})", 400, "`id` must be a lower-case UUID"},
      {"POST", "/api/notes", R"({"id":")" + id + R"(","isPinned":1})", 400,
       "`isPinned` must be a boolean"},
      {"POST", "/api/notes", R"({"id":")" + id + R"(","title":null})", 400,
       "`title` must be a string"},
      {"POST", "/api/notes",
       "{\"id\":\"" + id + "\",\"content\":\"" + std::string(1 << 20, 'x') + "\"}", 400,
       "Request body is larger than 1048576 bytes"},
      {"PATCH", "/api/notes/" + id, R"({"title":"x"})", 404, "Not found"},
      {"PATCH", "/api/notes/not-a-uuid", R"({"title":"x"})", 400,
       "The note id must be a lower-case UUID"},
      {"PATCH", "/api/notes/" + id, R"({"id":")" + orvane::platform::new_uuid_v4() + "\"}", 400,
       "`id` does not match the note id in the path"},
      {"GET", "/api/notes?limit=0", "", 400, "`limit` must be a positive integer"},
      {"GET", "/api/notes?limit=ten", "", 400, "`limit` must be a positive integer"},
      {"GET", "/api/notes?cursor=%%%", "", 400, "`cursor` is not a cursor this server issued"},
      {"GET", "/api/nothing", "", 404, "Not found"},
  };
  for (const Case& c : cases) {
    // A plain request with the raw body string, rather than the fixture's JSON helpers.
    auto result = request(server.url(), c.method, c.path, c.body, token);
    EXPECT_EQ(result.status, c.status) << c.method << " " << c.path.substr(0, 80);
    EXPECT_EQ(result.body, Json({{"error", c.error}})) << c.method << " " << c.path.substr(0, 80);
  }
}

}  // namespace
}  // namespace quillet::server::testing
