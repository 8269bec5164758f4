/*
 * Checks the AuthManager parts that need no live exchange: error display texts, the token file's
 * exact serialized form and strict parsing, when a stored sign-in is restored at creation, reading
 * claims from the stored access token, and logout. Each test writes auth.json into its own
 * temporary folder before creating a manager, because restoring happens only at creation.
 */
#include "orvane/auth/auth_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testsupport/account_server.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane::auth::AuthError;
using orvane::auth::AuthManager;
using orvane::auth::AuthTokens;
using orvane::auth::StoredAuth;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// The access token carries the email and user-id claims that the claim tests read back. Tests
// compare the file against this same text to show the manager never rewrote it.
std::string stored_file(const std::string& server_url, std::uint64_t expires_at = 1700000000) {
  return orvane::auth::serialize_stored_auth(StoredAuth{
      {testsupport::make_access_token("ada@example.org", "user-1", 1), "refresh-1", expires_at},
      server_url});
}

// Creates a manager that stores under dir. EXPECT is used because a helper returning a value
// cannot use ASSERT.
AuthManager make(const fs::path& dir, std::string_view url = "http://127.0.0.1:9") {
  auto manager = AuthManager::create(url, dir);
  EXPECT_TRUE(manager.has_value());
  return std::move(*manager);
}

TEST(AuthErrorTest, DisplayTexts) {
  EXPECT_EQ(AuthError::auth_failed("x").to_string(), "Authentication failed: x");
  EXPECT_EQ(AuthError::not_authenticated().to_string(),
            "Not authenticated \xE2\x80\x94 run `login` first");
  EXPECT_EQ(AuthError::refresh_failed("x").to_string(), "Token refresh failed: x");
  EXPECT_EQ(AuthError::registration_failed("x").to_string(), "Registration failed: x");
  EXPECT_EQ(AuthError::io("x").to_string(), "IO error: x");
  EXPECT_EQ(AuthError::json("x").to_string(), "JSON error: x");
  EXPECT_EQ(AuthError::http("x").to_string(), "HTTP error: x");
}

TEST(TokenFileTest, WritesThePrettyFormatExactly) {
  // The access token holds a quote so the expected text shows JSON escaping. The layout is
  // two-space indented, lists tokens before server_url, and has no trailing newline.
  StoredAuth stored{{"acc\"ess", "ref", 1700000123}, "https://notes.example"};
  EXPECT_EQ(orvane::auth::serialize_stored_auth(stored),
            "{\n"
            "  \"tokens\": {\n"
            "    \"access_token\": \"acc\\\"ess\",\n"
            "    \"refresh_token\": \"ref\",\n"
            "    \"expires_at\": 1700000123\n"
            "  },\n"
            "  \"server_url\": \"https://notes.example\"\n"
            "}");
}

TEST(TokenFileTest, ReadsAnyOrderIgnoresUnknownAndRequiresEveryMember) {
  // Members in any order are accepted and unknown ones are skipped, including within tokens.
  // expires_at may reach the largest unsigned 64-bit value.
  auto read = orvane::auth::parse_stored_auth(
      R"({"extra":1,"server_url":"s","tokens":{"expires_at":18446744073709551615,"refresh_token":"r","access_token":"a","x":[]}})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, (StoredAuth{{"a", "r", 18446744073709551615u}, "s"}));

  // Rejected in order: missing expires_at, negative expiry, fractional expiry, missing server_url,
  // a duplicated member, and text that is not JSON.
  const char* bad[] = {
      R"({"server_url":"s","tokens":{"refresh_token":"r","access_token":"a"}})",
      R"({"server_url":"s","tokens":{"expires_at":-1,"refresh_token":"r","access_token":"a"}})",
      R"({"server_url":"s","tokens":{"expires_at":1.5,"refresh_token":"r","access_token":"a"}})",
      R"({"tokens":{"expires_at":1,"refresh_token":"r","access_token":"a"}})",
      R"({"server_url":"s","server_url":"t","tokens":{"expires_at":1,"refresh_token":"r","access_token":"a"}})",
      "not json",
  };
  for (const char* text : bad) EXPECT_FALSE(orvane::auth::parse_stored_auth(text)) << text;
}

TEST(AuthManagerTest, RestoresOnlyASignInOfTheSameTrimmedServer) {
  struct Case {
    const char* configured;
    const char* stored;
    bool restored;
  };
  // Trailing slashes are trimmed from the configured URL before comparing, but the stored URL is
  // compared as is, so a stored trailing slash never matches.
  const Case cases[] = {
      {"https://notes.example", "https://notes.example", true},
      {"https://notes.example/", "https://notes.example", true},
      {"https://notes.example//", "https://notes.example", true},
      {"https://notes.example/", "https://notes.example/", false},  // stored value is not trimmed
      {"https://other.example", "https://notes.example", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "auth.json", stored_file(c.stored));
    AuthManager manager = make(dir.path(), c.configured);
    EXPECT_EQ(manager.is_authenticated(), c.restored) << c.configured << " / " << c.stored;
    EXPECT_EQ(read_file(dir.path() / "auth.json"), stored_file(c.stored));  // never touched
  }
}

TEST(AuthManagerTest, ExpiredTokenStillCountsAsSignedIn) {
  TempDir dir;
  // An expiry of 1, long before any realistic clock, still restores the sign-in, and claims are
  // read straight from the access token.
  write_file(dir.path() / "auth.json", stored_file("http://s", 1));
  AuthManager manager = make(dir.path(), "http://s");
  EXPECT_TRUE(manager.is_authenticated());
  EXPECT_EQ(manager.current_email().value(), "ada@example.org");
  EXPECT_EQ(manager.current_user_id().value(), "user-1");
}

TEST(AuthManagerTest, DamagedOrIncompleteFileStartsSignedOut) {
  // Truncated JSON and a file missing expires_at both fail parsing, so load_tokens reports Json
  // and the manager starts signed out.
  for (std::string text :
       {std::string("{"),
        std::string(
            R"({"tokens":{"access_token":"a","refresh_token":"r"},"server_url":"http://s"})")}) {
    TempDir dir;
    write_file(dir.path() / "auth.json", text);
    AuthManager manager = make(dir.path(), "http://s");
    EXPECT_FALSE(manager.is_authenticated());
    EXPECT_EQ(manager.load_tokens().error().kind, AuthError::Kind::Json);
  }
  TempDir empty;
  EXPECT_EQ(make(empty.path()).load_tokens().error().kind, AuthError::Kind::Io);
  // A missing file and bytes that are not valid UTF-8 both fail while reading the text, before
  // parsing, so both report Io rather than Json.
  write_file(empty.path() / "auth.json", "\xFF not text");
  EXPECT_EQ(make(empty.path()).load_tokens().error().kind, AuthError::Kind::Io);
}

TEST(AuthManagerTest, TokenPathFollowsTheOverrideOrTheConfigFolder) {
  TempDir dir;
  EXPECT_EQ(make(dir.path()).token_path(), dir.path() / "auth.json");
  testsupport::ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
  auto manager = AuthManager::create("http://s", std::nullopt);
  // Without an override, the file lives in the app folder under XDG_DATA_HOME.
  EXPECT_EQ(manager->token_path(), dir.path() / "quillet" / "auth.json");
}

TEST(AuthManagerTest, ClaimsNeedASignInAndADecodableToken) {
  TempDir dir;
  AuthManager manager = make(dir.path());
  EXPECT_EQ(manager.current_email().error(), AuthError::not_authenticated());
  EXPECT_EQ(manager.current_user_id().error(), AuthError::not_authenticated());

  write_file(dir.path() / "auth.json",
             orvane::auth::serialize_stored_auth(
                 StoredAuth{{testsupport::make_jwt(R"({"email":5})"), "r", 1}, "http://s"}));
  AuthManager odd = make(dir.path(), "http://s");
  EXPECT_EQ(odd.current_email().error(), AuthError::auth_failed("Cannot decode email from token"));
  EXPECT_EQ(odd.current_user_id().error(),
            AuthError::auth_failed("Cannot decode user ID from token"));
}

TEST(AuthManagerTest, LogoutSignsOutAndRemovesTheFile) {
  TempDir dir;
  write_file(dir.path() / "auth.json", stored_file("http://s"));
  AuthManager manager = make(dir.path(), "http://s");
  ASSERT_TRUE(manager.logout().has_value());
  EXPECT_FALSE(manager.is_authenticated());
  EXPECT_FALSE(fs::exists(dir.path() / "auth.json"));
  // Logging out with no file present still succeeds.
  EXPECT_TRUE(manager.logout().has_value());  // no file: still fine
}

TEST(AuthManagerTest, LogoutThatCannotDeleteStillSignsOut) {
  TempDir dir;
  write_file(dir.path() / "auth.json", stored_file("http://s"));
  AuthManager manager = make(dir.path(), "http://s");
  // Put a folder where the file was: it exists, but is not a file to delete.
  fs::remove(dir.path() / "auth.json");
  fs::create_directories(dir.path() / "auth.json");
  auto result = manager.logout();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AuthError::Kind::Io);
  // The in-memory sign-out happens even though removing the path failed, and the directory is left
  // in place.
  EXPECT_FALSE(manager.is_authenticated());
  EXPECT_TRUE(fs::is_directory(dir.path() / "auth.json"));
}

}  // namespace
