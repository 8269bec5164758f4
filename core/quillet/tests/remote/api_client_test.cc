/*
 * Tests ApiClient against a local scripted HTTP server that records every request it receives.
 * route gives a fixed or computed answer for a method and path. enqueue adds answers that these
 * tests expect to be served in order before the route's answer. The tests check the URLs built
 * from the base URL, ids and cursors, and the paging loop with its end conditions. They also check
 * how each kind of answer maps to an ApiError, the headers and bodies sent, and transport and TLS
 * failures.
 */
#include "quillet/remote/api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "quillet/model/note_json.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_dir.h"

namespace quillet::remote {
namespace {

using model::CreateNoteInput;
using model::Note;
using model::UpdateNoteInput;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::HttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

constexpr const char* kToken = "tok-123";

// Builds a note with every required member and no trashedAt or owner, which parse_note accepts.
std::string note_json(const std::string& id) {
  return R"({"id":")" + id +
         R"(","userId":"u1","title":"T","content":"C","isPinned":false,)"
         R"("createdAt":"2024-01-01T00:00:00+00:00","updatedAt":"2024-01-02T00:00:00+00:00"})";
}

// cursor_member is pasted raw after the items array, so it must start with a comma or be empty. An
// empty string leaves nextCursor out.
std::string page_json(const std::vector<std::string>& ids, const std::string& cursor_member) {
  std::string items;
  for (const auto& id : ids) items += (items.empty() ? "" : ",") + note_json(id);
  return R"({"items":[)" + items + "]" + cursor_member + "}";
}

// Builds the client directly around an HTTP client with a chosen timeout instead of using
// ApiClient::create. The timeout test uses this to shorten the wait.
ApiClient api_for(const std::string& base_url,
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  auto http = orvane::http::Client::create({.timeout = timeout});
  EXPECT_TRUE(http) << http.error().message;
  return ApiClient(base_url, std::move(*http));
}

std::vector<std::string> ids_of(const std::vector<Note>& notes) {
  std::vector<std::string> ids;
  for (const Note& note : notes) ids.push_back(note.id);
  return ids;
}

std::vector<std::string> targets_of(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> targets;
  for (const auto& request : requests) targets.push_back(request.target);
  return targets;
}

CreateNoteInput create_input(const std::string& id) {
  CreateNoteInput input;
  input.id = id;
  input.user_id = "u1";
  input.title = "T";
  input.content = "C";
  return input;
}

UpdateNoteInput update_input(const std::string& id) {
  UpdateNoteInput input;
  input.id = id;
  return input;
}

// True when the error is the Http kind, which covers transport and decoding failures, rather than
// an Api status.
bool is_http(const ApiError& error) { return std::holds_alternative<ApiError::Http>(error.kind); }

// Hex digits are upper case, each non-ASCII byte is escaped on its own, and empty input gives
// empty output.
TEST(UrlencodingTest, EscapesEverythingButUnreservedBytes) {
  EXPECT_EQ(urlencoding("a+b:c d"), "a%2Bb%3Ac%20d");
  EXPECT_EQ(urlencoding("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(urlencoding("&#%/=?"), "%26%23%25%2F%3D%3F");
  EXPECT_EQ(urlencoding("\xC3\xA9\x01"), "%C3%A9%01");
  EXPECT_EQ(urlencoding(""), "");
}

// Trailing slashes on the base URL are dropped before the route is joined, however many there are,
// while a path prefix stays in front of the route.
TEST(ApiClientTest, TrimsTrailingSlashesAndKeepsAPathPrefix) {
  struct Case {
    const char* suffix;
    const char* target;
  };
  const Case cases[] = {
      {"", "/api/notes?limit=200"},
      {"/", "/api/notes?limit=200"},
      {"///", "/api/notes?limit=200"},
      {"/prefix", "/prefix/api/notes?limit=200"},
      {"/prefix//", "/prefix/api/notes?limit=200"},
  };
  HttpServer server;
  server.route("GET", "/api/notes", ScriptedResponse{.body = page_json({}, "")});
  server.route("GET", "/prefix/api/notes", ScriptedResponse{.body = page_json({}, "")});
  for (const Case& c : cases) {
    ApiClient api = api_for(server.base_url() + c.suffix);
    EXPECT_EQ(api.base_url() + "/api/notes?limit=200", server.base_url() + c.target);
    auto notes = api.fetch_all_notes(kToken);
    ASSERT_TRUE(notes) << c.suffix << ": " << notes.error().to_string();
    EXPECT_EQ(server.requests().back().target, c.target);
  }
}

// An empty base leaves only a path where the URL should be. Every call then fails before any
// server answers and returns an Http error, not an Api one.
TEST(ApiClientTest, EmptyBaseUrlFailsEveryRequestWithHttp) {
  for (const char* base : {"", "/", "//"}) {
    ApiClient api = api_for(base);
    EXPECT_EQ(api.base_url(), "");
    auto list = api.fetch_all_notes(kToken);
    auto created = api.create_note(kToken, create_input("n"));
    auto updated = api.update_note(kToken, update_input("n"));
    ASSERT_FALSE(list);
    ASSERT_FALSE(created);
    ASSERT_FALSE(updated);
    EXPECT_TRUE(is_http(list.error())) << list.error().to_string();
    EXPECT_TRUE(is_http(created.error())) << created.error().to_string();
    EXPECT_TRUE(is_http(updated.error())) << updated.error().to_string();
    EXPECT_THAT(list.error().to_string(), ::testing::StartsWith("HTTP error: "));
  }
}

// There are three pages and the middle one is empty; its cursor is still followed. Each cursor is
// percent-encoded in the target and decodes back to the original text on the server.
TEST(ApiClientTest, FollowsEncodedCursorsThroughEmptyPages) {
  const std::string first = "a+b:c d";
  const std::string second = "x&y#z=%/?";
  HttpServer server;
  server.route("GET", "/api/notes", [&](const RecordedRequest& request) {
    auto cursor = request.param("cursor");
    if (!cursor)
      return ScriptedResponse{.body = page_json({"n1", "n2"}, R"(,"nextCursor":"a+b:c d")")};
    if (*cursor == first)
      return ScriptedResponse{.body = page_json({}, R"(,"nextCursor":"x&y#z=%/?")")};
    if (*cursor == second)
      return ScriptedResponse{.body = page_json({"n3"}, R"(,"nextCursor":null)")};
    // Any other cursor gets a 400, so a cursor sent in the wrong form would fail the listing.
    return ScriptedResponse{.status = 400, .body = R"({"error":"bad cursor"})"};
  });
  auto notes = api_for(server.base_url()).fetch_all_notes(kToken);
  ASSERT_TRUE(notes) << notes.error().to_string();
  EXPECT_THAT(ids_of(*notes), ElementsAre("n1", "n2", "n3"));
  auto requests = server.requests();
  EXPECT_THAT(targets_of(requests),
              ElementsAre("/api/notes?limit=200", "/api/notes?limit=200&cursor=a%2Bb%3Ac%20d",
                          "/api/notes?limit=200&cursor=x%26y%23z%3D%25%2F%3F"));
  EXPECT_EQ(requests[1].param("cursor"), first);
  EXPECT_EQ(requests[2].param("cursor"), second);
  EXPECT_EQ(requests[2].param("limit"), "200");
}

// A cursor that is empty, null or missing each stops after one request and returns that page's
// items.
TEST(ApiClientTest, EmptyNullOrMissingCursorEndsTheLoop) {
  for (const char* member : {R"(,"nextCursor":"")", R"(,"nextCursor":null)", ""}) {
    HttpServer server;
    server.route("GET", "/api/notes", ScriptedResponse{.body = page_json({"n1"}, member)});
    auto notes = api_for(server.base_url()).fetch_all_notes(kToken);
    ASSERT_TRUE(notes) << member << ": " << notes.error().to_string();
    EXPECT_THAT(ids_of(*notes), ElementsAre("n1"));
    EXPECT_EQ(server.requests().size(), 1u) << member;
  }
}

// The queued answers give c1 and then c2, and the route then answers c1 again. The client has
// already seen c1, so it stops after three requests with the client-detected status.
TEST(ApiClientTest, StopsWhenTheServerRepeatsACursor) {
  HttpServer server;
  server.enqueue("GET", "/api/notes", {.body = page_json({"n1"}, R"(,"nextCursor":"c1")")});
  server.enqueue("GET", "/api/notes", {.body = page_json({"n2"}, R"(,"nextCursor":"c2")")});
  server.route("GET", "/api/notes",
               ScriptedResponse{.body = page_json({"n1"}, R"(,"nextCursor":"c1")")});
  auto notes = api_for(server.base_url()).fetch_all_notes(kToken);
  ASSERT_FALSE(notes);
  auto* api = std::get_if<ApiError::Api>(&notes.error().kind);
  ASSERT_NE(api, nullptr) << notes.error().to_string();
  EXPECT_EQ(api->status, ApiError::kClientDetected);
  EXPECT_THAT(api->message, HasSubstr("repeated a paging cursor"));
  EXPECT_EQ(server.requests().size(), 3u);
}

// Items from earlier pages are dropped. A failing later page yields only its error, here 503 with
// the body's error text.
TEST(ApiClientTest, FailingPageFailsTheWholeList) {
  HttpServer server;
  server.enqueue("GET", "/api/notes", {.body = page_json({"n1"}, R"(,"nextCursor":"c1")")});
  server.enqueue("GET", "/api/notes", {.status = 503, .body = R"({"error":"busy"})"});
  auto notes = api_for(server.base_url()).fetch_all_notes(kToken);
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error(), (ApiError{ApiError::Api{503, "busy"}}));
}

// Each operation, with its route and default message, against each kind of answer.
TEST(ApiClientTest, MapsAnswersToErrors) {
  struct Operation {
    const char* method;
    const char* path;
    const char* default_message;
    std::function<std::expected<void, ApiError>(const ApiClient&)> call;
  };
  auto discard = [](auto result) -> std::expected<void, ApiError> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  const Operation operations[] = {
      {"GET", "/api/notes", "Unknown error",
       [&](const ApiClient& api) { return discard(api.fetch_all_notes(kToken)); }},
      {"POST", "/api/notes", "Create failed",
       [&](const ApiClient& api) { return discard(api.create_note(kToken, create_input("n1"))); }},
      {"PATCH", "/api/notes/n1", "Update failed",
       [&](const ApiClient& api) { return discard(api.update_note(kToken, update_input("n1"))); }},
  };
  struct Answer {
    int status;
    std::string body;
    std::string content_type;
    std::string expected;  // "{default}" stands for the operation's default message
  };
  // The second 200 is valid JSON, but its only item lacks required members. The 201 with an empty
  // body also fails decoding. For the 409, a "message" member is ignored because only "error" is
  // read.
  const Answer answers[] = {
      {404, R"({"error":"Not found"})", "application/json", "API error (404): Not found"},
      {401, R"({"error":42})", "application/json", "API error (401): {default}"},
      {409, R"({"message":"conflict"})", "application/json", "API error (409): {default}"},
      {500, "<html><body>Internal</body></html>", "text/html", "API error (500): {default}"},
      {502, "", "", "API error (502): {default}"},
      {200, "<html></html>", "text/html", "HTTP error: error decoding response body"},
      {200, R"({"items":[{"id":"n1"}]})", "application/json", "HTTP error: error decoding"},
      {201, "", "", "HTTP error: error decoding"},
  };
  HttpServer server;
  ApiClient api = api_for(server.base_url());
  for (const Operation& op : operations) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string(op.method) + " " + std::to_string(answer.status) + " " +
                   answer.body);
      server.enqueue(
          op.method, op.path,
          {.status = answer.status, .body = answer.body, .content_type = answer.content_type});
      auto result = op.call(api);
      ASSERT_FALSE(result);
      std::string expected = answer.expected;
      // 9 is the length of "{default}". Texts built from the default are compared whole; decode
      // errors are compared only by prefix because the parser's detail follows it.
      if (auto at = expected.find("{default}"); at != std::string::npos) {
        expected.replace(at, 9, op.default_message);
        EXPECT_EQ(result.error().to_string(), expected);
      } else {
        EXPECT_THAT(result.error().to_string(), ::testing::StartsWith(expected));
      }
    }
  }
}

// All three requests carry the bearer token and no User-Agent, Accept or Expect header. Only the
// two with a body get a JSON Content-Type, and each body equals to_json of its input.
TEST(ApiClientTest, SendsTheBearerTokenAndJsonBodies) {
  HttpServer server;
  server.route("GET", "/api/notes", ScriptedResponse{.body = page_json({}, "")});
  server.route("POST", "/api/notes", ScriptedResponse{.status = 201, .body = note_json("n1")});
  server.route("PATCH", "/api/notes/n1", ScriptedResponse{.body = note_json("n1")});
  ApiClient api = api_for(server.base_url());
  const CreateNoteInput create = create_input("n1");
  UpdateNoteInput update = update_input("n1");
  update.title = "T2";
  update.is_pinned = true;

  ASSERT_TRUE(api.fetch_all_notes(kToken));
  auto created = api.create_note(kToken, create);
  ASSERT_TRUE(created) << created.error().to_string();
  auto updated = api.update_note(kToken, update);
  ASSERT_TRUE(updated) << updated.error().to_string();
  // The created note must equal exactly what parse_note reads from the same text.
  EXPECT_EQ(*created, model::parse_note(note_json("n1")).value());
  EXPECT_EQ(updated->id, "n1");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method);
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    EXPECT_EQ(request.header("Accept"), std::nullopt);
    EXPECT_EQ(request.header("Expect"), std::nullopt);
  }
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body, model::to_json(create));
  EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[2].body, model::to_json(update));
}

// Each id becomes one escaped segment, so slashes, "?" and "#" cannot leave the notes path or add
// a query or fragment. ".." is escaped in full.
TEST(ApiClientTest, UpdateSendsTheIdAsOneEscapedPathSegment) {
  struct Case {
    const char* id;
    const char* path;
  };
  const Case cases[] = {
      {"3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b", "/api/notes/3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"},
      {"a/b", "/api/notes/a%2Fb"},
      {"../../auth/refresh", "/api/notes/..%2F..%2Fauth%2Frefresh"},
      {"a?limit=1", "/api/notes/a%3Flimit%3D1"},
      {"a#frag", "/api/notes/a%23frag"},
      {"..", "/api/notes/%2E%2E"},
      {"caf\xC3\xA9 1", "/api/notes/caf%C3%A9%201"},
  };
  HttpServer server;
  ApiClient api = api_for(server.base_url());
  for (const Case& c : cases) {
    // A route is added only for the expected escaped path, so the request reaches it only when the
    // client builds that exact target.
    server.route("PATCH", c.path, ScriptedResponse{.body = note_json("n1")});
    auto updated = api.update_note(kToken, update_input(c.id));
    EXPECT_TRUE(updated) << c.id << ": " << updated.error().to_string();
    EXPECT_EQ(server.requests().back().target, c.path) << c.id;
  }
}

TEST(ApiClientTest, TransportFailuresAreHttpErrors) {
  std::string unreachable;
  {
    HttpServer gone;
    unreachable = gone.base_url();
  }
  HttpServer silent;
  silent.route("GET", "/api/notes", ScriptedResponse{.delay = testsupport::kNeverAnswer});

  // A server that is gone refuses the connection, and one that never answers runs into the 300 ms
  // timeout. Both cases are Http errors, and the timeout text must not contain the token.
  auto refused = api_for(unreachable).fetch_all_notes(kToken);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_http(refused.error()));
  EXPECT_THAT(refused.error().to_string(), HasSubstr("connect"));

  auto timed_out =
      api_for(silent.base_url(), std::chrono::milliseconds(300)).fetch_all_notes(kToken);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(is_http(timed_out.error()));
  EXPECT_THAT(timed_out.error().to_string(), HasSubstr("Timeout"));
  EXPECT_THAT(timed_out.error().to_string(), Not(HasSubstr(kToken)));
}

TEST(ApiClientTest, UntrustedCertificateIsAnHttpError) {
  // The server uses a self-signed certificate made here, and the two environment variables point
  // the TLS trust settings at these files. The request still fails on the certificate, and the
  // failure is an Http error.
  testsupport::TempDir dir;
  testsupport::TlsFiles tls = testsupport::make_self_signed_cert(dir.path());
  HttpServer server(tls);
  testsupport::ScopedEnv cert_file("SSL_CERT_FILE", tls.cert.c_str());
  testsupport::ScopedEnv cert_dir("SSL_CERT_DIR", dir.path().c_str());
  auto notes = api_for(server.base_url()).fetch_all_notes(kToken);
  ASSERT_FALSE(notes);
  EXPECT_TRUE(is_http(notes.error()));
  EXPECT_THAT(notes.error().to_string(), HasSubstr("SSL certificate problem"));
}

}  // namespace
}  // namespace quillet::remote
