// Sign-up, sign-in and refresh against a real loopback server that plays the
// OPAQUE server role.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "orvane/auth/auth_manager.h"
#include "testsupport/account_server.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane::auth::AuthError;
using orvane::auth::AuthManager;
using orvane::auth::AuthTokens;
using orvane::auth::StoredAuth;
using testsupport::read_file;
using testsupport::ScriptedResponse;

// Every manager built by the fixture reads this value as the current time, so expected expiries
// below are written relative to it, such as kNow + 3600 when the server sends no expires_at.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr const char* kEmail = "ada@example.org";
constexpr const char* kPassword = "correct horse battery staple";

class AccountFlowsTest : public ::testing::Test {
 protected:
  // Appends a trailing slash to the loopback URL, which the manager trims, so a file that stores
  // the bare base_url is still restored. Storage goes to the temporary folder unless dir overrides
  // it.
  AuthManager manager(std::optional<fs::path> dir = std::nullopt) {
    auto made = AuthManager::create(http_.base_url() + "/", dir.value_or(tmp_.path()));
    EXPECT_TRUE(made.has_value());
    // The clock is pinned before any call that reads the time, such as login's default expiry or
    // the refresh window in ensure_fresh_token.
    made->set_clock([] { return kNow; });
    return std::move(*made);
  }

  // Creates the account on the account server without signing in. Its register start and finish
  // requests stay in http_.requests() for the rest of the test.
  AuthManager registered_manager() {
    AuthManager m = manager();
    EXPECT_TRUE(m.register_account(kEmail, kPassword, std::nullopt).has_value());
    return m;
  }

  // A manager signed in with a token set that the scripted refresh answers.
  AuthManager signed_in_with(std::uint64_t expires_at) {
    // The file is written before the manager exists because a sign-in is restored only at
    // creation. The stored refresh token "old-refresh" is what the refresh test later expects in
    // the request body.
    std::ofstream(tmp_.path() / "auth.json") << orvane::auth::serialize_stored_auth(
        StoredAuth{{testsupport::make_access_token(kEmail, "u1", 1), "old-refresh", expires_at},
                   http_.base_url()});
    AuthManager m = manager();
    EXPECT_TRUE(m.is_authenticated());
    return m;
  }

  // Counts logged requests whose path matches exactly, with each bool comparison adding 0 or 1.
  // The log grows across loop iterations within one test, so callers compare differences of this
  // count.
  int requests_to(std::string_view path) const {
    int n = 0;
    for (const auto& r : http_.requests()) n += r.path == path;
    return n;
  }

  // Members are built in declaration order, so the folder and the HTTP server exist before
  // accounts_ attaches to http_, and accounts_ is destroyed first.
  testsupport::TempDir tmp_;
  testsupport::HttpServer http_;
  // Plays the OPAQUE server role on http_ for the register and login routes, except where a test
  // enqueues a scripted response for a route.
  testsupport::AccountServer accounts_{http_};
};

TEST_F(AccountFlowsTest, SignUpThenSignInKeepsAndSavesTheTokens) {
  AuthManager m = manager();
  auto user = m.register_account(kEmail, kPassword, std::nullopt);
  ASSERT_TRUE(user.has_value()) << user.error().to_string();
  EXPECT_EQ(*user, accounts_.user_id(kEmail));
  EXPECT_FALSE(m.is_authenticated());  // signing up does not sign in

  auto login = m.login(kEmail, kPassword);
  ASSERT_TRUE(login.has_value()) << login.error().to_string();
  EXPECT_TRUE(m.is_authenticated());
  EXPECT_EQ(m.current_email().value(), kEmail);
  EXPECT_EQ(m.current_user_id().value(), accounts_.user_id(kEmail));

  // Only the permission bits are compared; the file-type bits of st_mode are masked off with 0777.
  struct stat st {};
  ASSERT_EQ(::stat((tmp_.path() / "auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto saved = orvane::auth::parse_stored_auth(read_file(tmp_.path() / "auth.json"));
  ASSERT_TRUE(saved.has_value());
  // The file must hold exactly the in-memory token set, and the server URL without the trailing
  // slash that manager() added.
  EXPECT_EQ(saved->tokens, *m.tokens());
  EXPECT_EQ(saved->server_url, http_.base_url());

  // Bodies are compact JSON with members in alphabetical order; no bearer.
  const auto requests = http_.requests();
  // Register start, register finish, login start and login finish, in that order; the indexed
  // checks below depend on it.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(
      requests[0].body.starts_with(R"({"email":"ada@example.org","registration_request":")"));
  EXPECT_TRUE(
      requests[1].body.starts_with(R"({"email":"ada@example.org","registration_upload":")"));
  EXPECT_TRUE(requests[2].body.starts_with(R"({"credential_request":")"));
  EXPECT_TRUE(requests[3].body.starts_with(R"({"credential_finalization":")"));
  for (const auto& r : requests) {
    // header returns an optional, so a missing Authorization header compares equal to std::nullopt
    // rather than an empty string.
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
  }
}

TEST_F(AccountFlowsTest, DisplayNameIsSentOnlyWhenGiven) {
  AuthManager m = manager();
  ASSERT_TRUE(m.register_account(kEmail, kPassword, "Ada").has_value());
  // With a display name, the register finish body gains a display_name member, which sorts before
  // email; without one, the first test shows the body starting at email.
  EXPECT_TRUE(http_.requests()[1].body.starts_with(R"({"display_name":"Ada","email":)"));
}

TEST_F(AccountFlowsTest, WrongPasswordFailsAtTheClientAndSendsNoFinish) {
  AuthManager m = registered_manager();
  auto login = m.login(kEmail, "wrong password");
  ASSERT_FALSE(login.has_value());
  // The wrong password surfaces while the client finishes OPAQUE on the server's start response,
  // so the detail carries the "OPAQUE finish: " prefix and no finish request is sent.
  EXPECT_EQ(login.error().kind, AuthError::Kind::AuthFailed);
  EXPECT_TRUE(login.error().detail.starts_with("OPAQUE finish: ")) << login.error().detail;
  EXPECT_EQ(requests_to("/auth/login/finish"), 0);
  EXPECT_FALSE(m.is_authenticated());
  // Neither password appears in the error text or in anything sent.
  for (const char* password : {kPassword, "wrong password"}) {
    EXPECT_EQ(login.error().to_string().find(password), std::string::npos);
    for (const auto& r : http_.requests()) EXPECT_EQ(r.body.find(password), std::string::npos);
  }
}

TEST_F(AccountFlowsTest, UnknownEmailFailsLikeAWrongPassword) {
  AuthManager m = manager();
  auto login = m.login("nobody@example.org", kPassword);
  ASSERT_FALSE(login.has_value());
  // An unknown email fails in the same client-side OPAQUE finish step as a wrong password, so the
  // two outcomes look alike to the caller.
  EXPECT_TRUE(login.error().detail.starts_with("OPAQUE finish: ")) << login.error().detail;
}

TEST_F(AccountFlowsTest, SignInFailuresCarryTheirTexts) {
  struct Case {
    const char* route;
    ScriptedResponse response;
    AuthError::Kind kind;
    const char* detail;  // exact, or a prefix when it ends in "…"
  };
  // Each case replaces one server answer, and cases on the finish route still run the real login
  // start. A JSON string error is passed through, while a non-JSON body or a non-string error
  // gives "Invalid credentials". "ab-_" uses URL-safe characters, which the standard decoder
  // rejects, and "QUI" lacks padding, so both fail at base64 decode.
  const Case cases[] = {
      {"/auth/login/start",
       {.status = 401, .body = R"({"error":"Account locked"})"},
       AuthError::Kind::AuthFailed,
       "Account locked"},
      {"/auth/login/start",
       {.status = 500, .body = "<html>oops</html>", .content_type = "text/html"},
       AuthError::Kind::AuthFailed,
       "Invalid credentials"},
      {"/auth/login/start",
       {.status = 401, .body = R"({"error":7})"},
       AuthError::Kind::AuthFailed,
       "Invalid credentials"},
      {"/auth/login/start",
       {.status = 200, .body = "{}"},
       AuthError::Kind::AuthFailed,
       "Missing credential_response"},
      {"/auth/login/start",
       {.status = 200, .body = R"({"credential_response":"QUJD"})"},
       AuthError::Kind::AuthFailed,
       "Missing login_state_id"},
      {"/auth/login/start",
       {.status = 200, .body = R"({"credential_response":"ab-_","login_state_id":"x"})"},
       AuthError::Kind::AuthFailed,
       "base64 decode: …"},
      {"/auth/login/start",
       {.status = 200, .body = R"({"credential_response":"QUI","login_state_id":"x"})"},
       AuthError::Kind::AuthFailed,
       "base64 decode: …"},
      {"/auth/login/start",
       {.status = 200, .body = R"({"credential_response":"QUJD","login_state_id":"x"})"},
       AuthError::Kind::AuthFailed,
       "OPAQUE deserialize response: …"},
      {"/auth/login/start", {.status = 200, .body = "not json"}, AuthError::Kind::Http, "…"},
      {"/auth/login/finish",
       {.status = 403, .body = ""},
       AuthError::Kind::AuthFailed,
       "Authentication failed"},
      {"/auth/login/finish",
       {.status = 200, .body = R"({"refresh_token":"r"})"},
       AuthError::Kind::AuthFailed,
       "Missing access_token"},
      {"/auth/login/finish",
       {.status = 200, .body = R"({"access_token":"a","refresh_token":5})"},
       AuthError::Kind::AuthFailed,
       "Missing refresh_token"},
  };
  AuthManager m = registered_manager();
  // One manager serves every case, so each enqueued response is used by its own login, and no case
  // may leave a sign-in behind.
  for (const auto& c : cases) {
    http_.enqueue("POST", c.route, c.response);
    auto login = m.login(kEmail, kPassword);
    ASSERT_FALSE(login.has_value()) << c.route << " " << c.response.body;
    EXPECT_EQ(login.error().kind, c.kind) << c.response.body;
    std::string_view detail = c.detail;
    // A trailing ellipsis marks a prefix match and its UTF-8 bytes are stripped. The "…" used for
    // the non-JSON case therefore leaves an empty prefix, and only the Http kind is really checked
    // there.
    if (detail.ends_with("…")) {
      detail.remove_suffix(std::string_view("…").size());
      EXPECT_TRUE(login.error().detail.starts_with(detail)) << login.error().detail;
    } else {
      EXPECT_EQ(login.error().detail, detail);
    }
    EXPECT_FALSE(m.is_authenticated());
  }
}

TEST_F(AccountFlowsTest, ExpiryIsTakenOnlyFromASigned64BitInteger) {
  struct Case {
    const char* expires_at;  // JSON text, or nullptr for none
    std::uint64_t expected;
  };
  // A value inside the signed 64-bit range is kept as is. 9223372036854775808 is 2^63, one past
  // that range, and like a fraction, a string or a missing member it falls back to kNow + 3600. A
  // negative value becomes 0.
  const Case cases[] = {
      {"12345", 12345},
      {nullptr, kNow + 3600},
      {"1.5", kNow + 3600},
      {"\"12345\"", kNow + 3600},
      {"9223372036854775808", kNow + 3600},
      {"9223372036854775807", 9223372036854775807u},
      {"-5", 0},  // already expired: the next sync refreshes
  };
  AuthManager m = registered_manager();
  for (const auto& c : cases) {
    std::string body = R"({"access_token":"a","refresh_token":"r")";
    // The case text is spliced in raw, so it is JSON text rather than a JSON string.
    if (c.expires_at != nullptr) body += std::string(R"(,"expires_at":)") + c.expires_at;
    body += "}";
    // Only the finish answer is scripted, so each login in the loop still makes a real OPAQUE
    // start exchange with the account server.
    http_.enqueue("POST", "/auth/login/finish", {.status = 200, .body = body});
    ASSERT_TRUE(m.login(kEmail, kPassword).has_value()) << body;
    EXPECT_EQ(m.tokens()->expires_at, c.expected) << body;
  }
}

TEST_F(AccountFlowsTest, SignUpFailuresCarryTheirTexts) {
  struct Case {
    const char* route;
    ScriptedResponse response;
    const char* detail;
  };
  const Case cases[] = {
      {"/auth/register/start",
       {.status = 409, .body = R"({"error":"Email taken"})"},
       "Email taken"},
      {"/auth/register/start", {.status = 500, .body = ""}, "Registration failed"},
      {"/auth/register/start", {.status = 200, .body = "{}"}, "Missing response"},
      {"/auth/register/finish", {.status = 400, .body = "[]"}, "Registration failed"},
  };
  AuthManager m = manager();
  for (const auto& c : cases) {
    http_.enqueue("POST", c.route, c.response);
    auto result = m.register_account(kEmail, kPassword, std::nullopt);
    ASSERT_FALSE(result.has_value());
    // Every sign-up failure is a registration_failed error whatever the status. Non-JSON or
    // non-object error bodies get the generic "Registration failed" detail.
    EXPECT_EQ(result.error(), AuthError::registration_failed(c.detail));
  }
  // A finish answered with "{}" counts as success with an empty user id. It does not create the
  // account on the account server, which is why the next registration succeeds.
  http_.enqueue("POST", "/auth/register/finish", {.status = 200, .body = "{}"});
  EXPECT_EQ(m.register_account(kEmail, kPassword, std::nullopt).value(), "");

  ASSERT_TRUE(m.register_account(kEmail, kPassword, std::nullopt).has_value());
  // The account now exists, so repeating the registration gets the server's duplicate answer.
  EXPECT_EQ(m.register_account(kEmail, kPassword, std::nullopt).error(),
            AuthError::registration_failed("Email already registered"));
}

TEST_F(AccountFlowsTest, SignInCreatesAMissingOverrideFolder) {
  AuthManager setup = registered_manager();
  // setup registered the account on the shared server. The override folder is two levels that do
  // not exist yet, and a successful login creates them for the token file.
  const fs::path nested = tmp_.path() / "a" / "b";
  AuthManager m = manager(nested);
  ASSERT_TRUE(m.login(kEmail, kPassword).has_value());
  EXPECT_TRUE(fs::exists(nested / "auth.json"));
}

TEST_F(AccountFlowsTest, TokensStayInMemoryWhenSavingFails) {
  AuthManager setup = registered_manager();
  // A regular file at the override path makes saving fail. Login then returns an Io error but
  // keeps the tokens it obtained in memory.
  std::ofstream(tmp_.path() / "blocker") << "a file, not a folder";
  AuthManager m = manager(tmp_.path() / "blocker");
  auto login = m.login(kEmail, kPassword);
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().kind, AuthError::Kind::Io);
  EXPECT_TRUE(m.is_authenticated());
}

TEST_F(AccountFlowsTest, RefreshesOnlyWithinFiveMinutesOfExpiry) {
  struct Case {
    std::uint64_t expires_at;
    bool refreshes;
  };
  // The window is inclusive: an expiry 301 seconds away keeps the token, exactly 300 seconds
  // refreshes, and an expiry already past refreshes. Each case rewrites the same file and builds a
  // new manager from it.
  for (const Case& c : {Case{kNow + 301, false}, Case{kNow + 300, true}, Case{kNow - 10, true}}) {
    AuthManager m = signed_in_with(c.expires_at);
    const std::string before = m.tokens()->access_token;
    const int refreshes_before = requests_to("/auth/refresh");
    if (c.refreshes) {
      http_.enqueue("POST", "/auth/refresh",
                    {.status = 200, .body = R"({"access_token":"new-a","refresh_token":"new-r"})"});
    }
    auto token = m.ensure_fresh_token();
    ASSERT_TRUE(token.has_value()) << token.error().to_string();
    EXPECT_EQ(*token, c.refreshes ? "new-a" : before) << c.expires_at;
    EXPECT_EQ(requests_to("/auth/refresh") - refreshes_before, c.refreshes ? 1 : 0);
    if (c.refreshes) {
      // The refresh answer has no expires_at, so the expiry falls back to kNow + 3600 as at login.
      // The new pair is saved, and the request body carried the stored refresh token.
      EXPECT_EQ(*m.tokens(), (AuthTokens{"new-a", "new-r", kNow + 3600}));
      EXPECT_EQ(orvane::auth::parse_stored_auth(read_file(tmp_.path() / "auth.json"))->tokens,
                *m.tokens());
      EXPECT_EQ(http_.requests().back().body, R"({"refresh_token":"old-refresh"})");
    }
  }
}

TEST_F(AccountFlowsTest, RejectedRefreshKeepsTheSignInAndTheFile) {
  // An expiry equal to kNow lies inside the five-minute window, so every ensure_fresh_token call
  // below attempts a refresh.
  AuthManager m = signed_in_with(kNow);
  const std::string file_before = read_file(tmp_.path() / "auth.json");
  const AuthTokens tokens_before = *m.tokens();
  struct Case {
    ScriptedResponse response;
    AuthError expected;
  };
  const Case cases[] = {
      {{.status = 401, .body = R"({"error":"expired"})"},
       AuthError::refresh_failed("Server rejected refresh")},
      {{.status = 200, .body = R"({"refresh_token":"r"})"},
       AuthError::refresh_failed("Missing access_token")},
      {{.status = 200, .body = R"({"access_token":"a"})"},
       AuthError::refresh_failed("Missing refresh_token")},
  };
  // A rejected or incomplete refresh leaves the sign-in, the in-memory tokens and the file bytes
  // unchanged, so the next call retries from the same state.
  for (const auto& c : cases) {
    http_.enqueue("POST", "/auth/refresh", c.response);
    auto token = m.ensure_fresh_token();
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error(), c.expected);
    EXPECT_TRUE(m.is_authenticated());
    EXPECT_EQ(*m.tokens(), tokens_before);
    EXPECT_EQ(read_file(tmp_.path() / "auth.json"), file_before);
  }
  EXPECT_EQ(AuthError::refresh_failed("Server rejected refresh").to_string(),
            "Token refresh failed: Server rejected refresh");
}

TEST_F(AccountFlowsTest, SignedOutRefreshAndUnreachableServer) {
  AuthManager signed_out = manager();
  EXPECT_EQ(signed_out.ensure_fresh_token().error(), AuthError::not_authenticated());
  EXPECT_EQ(signed_out.refresh().error(), AuthError::not_authenticated());

  // The stored URL equals the configured one, so the sign-in is restored. Its expiry of 0 forces a
  // refresh, and with no server answering at that address the failure comes back as an Http error.
  std::ofstream(tmp_.path() / "auth.json")
      << orvane::auth::serialize_stored_auth(StoredAuth{{"a", "r", 0}, "http://127.0.0.1:9"});
  auto unreachable = AuthManager::create("http://127.0.0.1:9", tmp_.path());
  ASSERT_TRUE(unreachable->is_authenticated());
  auto token = unreachable->ensure_fresh_token();
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, AuthError::Kind::Http);
  EXPECT_TRUE(token.error().to_string().starts_with("HTTP error: "));
}

TEST_F(AccountFlowsTest, RealServerRotatesRefreshTokens) {
  // With no scripted answers, the account server issues a new refresh token on refresh. The new
  // access token maps back to the same user, and exactly one refresh is counted.
  AuthManager m = registered_manager();
  ASSERT_TRUE(m.login(kEmail, kPassword).has_value());
  const std::string first_refresh = m.tokens()->refresh_token;
  ASSERT_TRUE(m.refresh().has_value());
  EXPECT_NE(m.tokens()->refresh_token, first_refresh);
  EXPECT_EQ(accounts_.user_for_token(m.tokens()->access_token), accounts_.user_id(kEmail));
  EXPECT_EQ(accounts_.refresh_count(), 1);
}

}  // namespace
