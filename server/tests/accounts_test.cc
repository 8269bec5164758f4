// The account routes through HTTP: sign-up, sign-in, refresh rotation, token
// expiry and the error answers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "orvane/auth/auth_manager.h"
#include "orvane/auth/jwt.h"
#include "orvane/encoding/base64.h"
#include "orvane/opaque/client.h"
#include "server_fixture.h"

namespace quillet::server::testing {
namespace {

using orvane::encoding::base64_decode;
using orvane::encoding::base64_encode;
using namespace std::chrono_literals;

// A raw OPAQUE sign-in up to the credential response, for the tests that
// must replay or delay login/finish.
struct StartedLogin {
  // Kept so the same login can be finished later, with either password.
  orvane::opaque::ClientLogin client;
  // The server's handle for this login, sent back with KE3.
  std::string state_id;
  orvane::opaque::KE2 ke2;
};

// Sends KE1 as Base64 and decodes credential_response into a KE2. It stops before KE3 so each test
// chooses when, how and how often to finish.
StartedLogin start_login(const ServerTest& server, std::string_view email,
                         std::string_view password) {
  auto client = orvane::opaque::ClientLogin::start(password);
  EXPECT_TRUE(client.has_value());
  auto started = server.post(
      "/auth/login/start",
      {{"email", email}, {"credential_request", base64_encode(client->ke1().serialize())}});
  EXPECT_EQ(started.status, 200);
  auto ke2 = orvane::opaque::KE2::deserialize(
      *base64_decode(started.body["credential_response"].get<std::string>()));
  EXPECT_TRUE(ke2.has_value());
  return {std::move(*client), started.body["login_state_id"].get<std::string>(), *ke2};
}

// Builds the login/finish body from a real KE3. The Json can be posted more than once to test
// replay.
Json finish_body(const StartedLogin& login, std::string_view password) {
  auto finished = login.client.finish(password, login.ke2);
  EXPECT_TRUE(finished.has_value());
  return {{"login_state_id", login.state_id},
          {"credential_finalization", base64_encode(finished->ke3.serialize())}};
}

TEST(AccountsTest, SignUpAndInIssueASignedTokenForTheAccount) {
  ServerTest server;
  Session session = server.sign_up_and_in("ada@example.org");

  // Checks a 36-character id, a token whose sub and email claims match the account, and an expiry
  // near now + 3600 s, allowing 5 s either way.
  EXPECT_EQ(session.user_id.size(), 36u);
  EXPECT_EQ(orvane::auth::decode_jwt_claim(session.access_token, "sub"), session.user_id);
  EXPECT_EQ(orvane::auth::decode_jwt_claim(session.access_token, "email"), "ada@example.org");
  const auto now = static_cast<std::uint64_t>(unix_seconds(std::chrono::system_clock::now()));
  EXPECT_NEAR(static_cast<double>(session.expires_at), static_cast<double>(now + 3600), 5);
  EXPECT_EQ(server.get("/api/notes", session.access_token).status, 200);
}

TEST(AccountsTest, TakenEmailIsAConflictWhateverItsCase) {
  ServerTest server;
  server.sign_up_and_in("ada@example.org");

  // Both spellings get 409, so the server compares e-mail addresses without regard to case.
  // register/start still answers 200 for a taken address; the conflict shows only at finish.
  for (std::string_view email : {"ada@example.org", "Ada@Example.ORG"}) {
    auto registration = orvane::opaque::ClientRegistration::start("other");
    auto started =
        server.post("/auth/register/start",
                    {{"email", email},
                     {"registration_request", base64_encode(registration->request().serialize())}});
    ASSERT_EQ(started.status, 200);
    auto response = orvane::opaque::RegistrationResponse::deserialize(
        *base64_decode(started.body["registration_response"].get<std::string>()));
    auto finished = registration->finish("other", *response);
    auto result = server.post(
        "/auth/register/finish",
        {{"email", email}, {"registration_upload", base64_encode(finished->record.serialize())}});
    EXPECT_EQ(result.status, 409) << email;
    EXPECT_EQ(result.body, Json({{"error", "Email already registered"}}));
  }
}

TEST(AccountsTest, WrongPasswordAndUnknownEmailCannotSignIn) {
  ServerTest server;
  server.sign_up_and_in("ada@example.org", "right");

  // The client notices a wrong password itself and never sends KE3.
  auto manager = orvane::auth::AuthManager::create(server.url(), server.data_dir() / "c");
  // Both logins fail on the client side: a wrong password and an unknown address each leave the
  // client unable to finish.
  EXPECT_FALSE(manager->login("ada@example.org", "wrong").has_value());
  EXPECT_FALSE(manager->login("nobody@example.org", "right").has_value());

  // An unknown e-mail still gets a well-formed credential response.
  StartedLogin unknown = start_login(server, "nobody@example.org", "right");
  // The server answers an unknown address with a KE2 that parses, so the failure only appears when
  // the client tries to finish.
  EXPECT_FALSE(unknown.client.finish("right", unknown.ke2).has_value());

  // A forged KE3 for a real account is refused by the server.
  StartedLogin real = start_login(server, "ada@example.org", "right");
  // Sends 64 zero bytes as KE3 for a real login state; the server checks it and answers 401.
  auto forged =
      server.post("/auth/login/finish",
                  {{"login_state_id", real.state_id},
                   {"credential_finalization", base64_encode(std::vector<std::uint8_t>(64))}});
  EXPECT_EQ(forged.status, 401);
  EXPECT_EQ(forged.body, Json({{"error", "Invalid credentials"}}));
}

TEST(AccountsTest, LoginStateIsSingleUseAndExpiresAfterAMinute) {
  ServerTest server;
  server.sign_up_and_in("ada@example.org", "right");

  StartedLogin login = start_login(server, "ada@example.org", "right");
  Json body = finish_body(login, "right");
  // The first finish succeeds and uses up the state, so the same body posted again gets 401.
  EXPECT_EQ(server.post("/auth/login/finish", body).status, 200);
  auto replay = server.post("/auth/login/finish", body);
  EXPECT_EQ(replay.status, 401);
  EXPECT_TRUE(replay.body.contains("error"));

  StartedLogin late = start_login(server, "ada@example.org", "right");
  // The test clock moves 61 s, just past the one-minute limit, before this login is finished.
  server.test_clock().advance(61s);
  EXPECT_EQ(server.post("/auth/login/finish", finish_body(late, "right")).status, 401);
}

TEST(AccountsTest, RefreshTokenRotatesAndWorksOnce) {
  ServerTest server;
  Session session = server.sign_up_and_in("ada@example.org");

  // Each successful refresh returns a new refresh token and invalidates the one it used.
  auto first = server.post("/auth/refresh", {{"refresh_token", session.refresh_token}});
  ASSERT_EQ(first.status, 200);
  const std::string next = first.body["refresh_token"].get<std::string>();
  EXPECT_NE(next, session.refresh_token);
  EXPECT_EQ(orvane::auth::decode_jwt_claim(first.body["access_token"].get<std::string>(), "sub"),
            session.user_id);
  EXPECT_TRUE(first.body["expires_at"].is_number_integer());

  // The refresh token already used once is now refused.
  auto again = server.post("/auth/refresh", {{"refresh_token", session.refresh_token}});
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.body, Json({{"error", "Invalid refresh token"}}));
  auto latest = server.post("/auth/refresh", {{"refresh_token", next}});
  ASSERT_EQ(latest.status, 200);

  // Refresh tokens left unused for 30 days expire.
  server.test_clock().advance(std::chrono::days(30));
  EXPECT_EQ(server.post("/auth/refresh", {{"refresh_token", latest.body["refresh_token"]}}).status,
            401);
}

TEST(AccountsTest, RefreshTokensAreStoredOnlyAsHashes) {
  ServerTest server;
  Session session = server.sign_up_and_in("ada@example.org");
  // The database and its WAL file are read together, because recent writes may still sit in the
  // WAL. The raw token text must appear in neither.
  std::ifstream file(server.data_dir() / "server" / "server.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::ifstream wal(server.data_dir() / "server" / "server.db-wal", std::ios::binary);
  bytes.append((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(session.refresh_token), std::string::npos);
}

TEST(AccountsTest, ApiRoutesRefuseMissingForgedAndExpiredTokens) {
  // A 600-second access lifetime, set so the expiry edge can be reached with the test clock.
  ServerTest server(std::chrono::seconds(600));
  // The expiry check below counts whole seconds: a running clock could cross
  // a second between issuing the token and checking it.
  server.test_clock().freeze();
  Session session = server.sign_up_and_in("ada@example.org");
  std::string forged = session.access_token;
  // Changing the last character alters the signature part of the token, so it no longer verifies.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';

  // A second server generates its own secrets file, so its tokens fail to verify here even for the
  // same e-mail.
  ServerTest other;
  Session foreign = other.sign_up_and_in("ada@example.org");

  struct Case {
    std::string token;
    std::string error;
  };
  for (const Case& c :
       {Case{"", "Missing bearer token"}, Case{"not-a-jwt", "Invalid token"},
        Case{forged, "Invalid token"}, Case{foreign.access_token, "Invalid token"}}) {
    auto result = server.get("/api/notes", c.token);
    EXPECT_EQ(result.status, 401) << c.token;
    EXPECT_EQ(result.body, Json({{"error", c.error}})) << c.token;
  }

  // At 599 s the token still works. One more second reaches exactly 600 s, which already counts as
  // expired.
  server.test_clock().advance(599s);
  EXPECT_EQ(server.get("/api/notes", session.access_token).status, 200);
  server.test_clock().advance(1s);
  auto expired = server.get("/api/notes", session.access_token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body, Json({{"error", "Token expired"}}));

  // The refresh token still buys a working pair.
  auto renewed = server.post("/auth/refresh", {{"refresh_token", session.refresh_token}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(server.get("/api/notes", renewed.body["access_token"].get<std::string>()).status, 200);
}

TEST(AccountsTest, AccountsAndTokensSurviveARestart) {
  ServerTest server;
  Session session = server.sign_up_and_in("ada@example.org", "right");
  // After a restart the old access token still verifies, so the JWT key comes back from the
  // secrets file. Sign-in also works, so the OPAQUE keys and the user row persist too.
  server.restart();

  EXPECT_EQ(server.get("/api/notes", session.access_token).status, 200);
  auto manager = orvane::auth::AuthManager::create(server.url(), server.data_dir() / "c");
  EXPECT_TRUE(manager->login("ada@example.org", "right").has_value());
}

TEST(AccountsTest, MalformedBodiesAreRefusedWithAClearError) {
  ServerTest server;
  // 32 bytes each set to 1: valid Base64, used where a case must get past the earlier checks and
  // fail at a later one.
  const std::string request_b64 = base64_encode(std::vector<std::uint8_t>(32, 1));
  struct Case {
    const char* route;
    std::string body;
    std::string error;
  };
  // Each case is built to fail at exactly one check: JSON syntax, object shape, a missing field, a
  // repeated key, address form, value type, Base64 form, then OPAQUE parsing. "AQ" is refused as
  // non-standard Base64, while "AQ==" gets past that check and fails as an OPAQUE message.
  const Case cases[] = {
      {"/auth/register/start", "not json", "Request body is not valid JSON"},
      {"/auth/register/start", "[1]", "Request body must be a JSON object"},
      {"/auth/register/start", R"({"email":"a@b.c"})", "`registration_request` is missing"},
      {"/auth/register/start",
       R"({"email":"a@b.c","email":"d@e.f","registration_request":")" + request_b64 + "\"}",
       "`email` is given more than once"},
      {"/auth/register/start",
       R"({"email":"nobody","registration_request":")" + request_b64 + "\"}",
       "`email` is not an e-mail address"},
      {"/auth/register/start", R"({"email":7,"registration_request":")" + request_b64 + "\"}",
       "`email` must be a string"},
      {"/auth/register/start", R"({"email":"a@b.c","registration_request":"AQ"})",
       "`registration_request` is not standard Base64"},
      {"/auth/register/start", R"({"email":"a@b.c","registration_request":"AQ=="})",
       "`registration_request` is not a valid OPAQUE message"},
      {"/auth/register/finish", R"({"email":"a@b.c","registration_upload":")" + request_b64 + "\"}",
       "`registration_upload` is not a valid OPAQUE message"},
      {"/auth/login/start", R"({"email":"a@b.c"})", "`credential_request` is missing"},
      {"/auth/login/finish", R"({"credential_finalization":"AA=="})",
       "`login_state_id` is missing"},
      {"/auth/refresh", R"({"refresh_token":12})", "`refresh_token` must be a string"},
      {"/auth/refresh", "{}", "`refresh_token` is missing"},
  };
  for (const Case& c : cases) {
    // Sends the body text unchanged, so malformed JSON and repeated keys reach the server exactly
    // as written.
    auto result = request(server.url(), "POST", c.route, c.body);
    EXPECT_EQ(result.status, 400) << c.route << " " << c.body;
    EXPECT_EQ(result.body, Json({{"error", c.error}})) << c.route << " " << c.body;
  }
}

}  // namespace
}  // namespace quillet::server::testing
