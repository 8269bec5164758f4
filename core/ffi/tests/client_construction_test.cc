/*
 * Checks how a client is built from a data folder: the error texts, folder and store creation, the
 * platform default folder, which stored sign-in is restored for the configured server address, and
 * where requests go. Sign-ins are prepared by writing a token file into the folder before the
 * client is created. The server address comes from the ZEPHRA_SERVER_URL variable, which ScopedEnv
 * sets or clears for one scope. So each test sets the file and the variable first, then calls
 * QuilletClient::create.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "orvane/auth/tokens.h"
#include "quillet_ffi/quillet_client.h"
#include "testsupport/account_server.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quillet::ffi::QuilletClient;
using quillet::ffi::QuilletError;
using testsupport::ScopedEnv;
using testsupport::TempDir;

void write_token_file(const fs::path& dir, const std::string& server_url) {
  fs::create_directories(dir);
  // The stored sign-in holds the token set (an access token for user-1, refresh token "r" and an
  // expiry) together with the server URL it belongs to. The tests below compare that URL with the
  // configured address.
  std::ofstream(dir / "auth.json") << orvane::auth::serialize_stored_auth(
      {{testsupport::make_access_token("ada@example.org", "user-1", 1), "r", 4102444800},
       server_url});
}

TEST(QuilletErrorTest, DisplayTexts) {
  // Each error kind puts a fixed text before its message; not_authenticated carries a fixed
  // message of its own.
  EXPECT_EQ(QuilletError::auth_failed("x").to_string(), "Authentication failed: x");
  EXPECT_EQ(QuilletError::not_authenticated().to_string(),
            "Not authenticated \xE2\x80\x94 sign in first");
  EXPECT_EQ(QuilletError::sync_failed("x").to_string(), "Sync failed: x");
  EXPECT_EQ(QuilletError::database("x").to_string(), "Database error: x");
  EXPECT_EQ(QuilletError::network("x").to_string(), "Network error: x");
}

TEST(ClientConstructionTest, CreatesAMissingDataFolderWithTheStoreInIt) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "nested" / "data";
  {
    // Both missing levels, "nested" and "data", are made by create.
    auto client = QuilletClient::create(dir.string());
    ASSERT_TRUE(client.has_value()) << client.error().to_string();
    EXPECT_TRUE(fs::exists(dir / "notes.db"));
    // Masked with perms::all, the folder's bits equal owner_all: read, write and search for the
    // owner only, none for group or others.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // A second client on the same folder keeps and sees what the first wrote.
  write_token_file(dir, std::string(quillet::ffi::default_server_url()));
  // With the variable cleared the client uses the built-in address, which matches the one saved in
  // the token file, so the sign-in is restored.
  ScopedEnv url("ZEPHRA_SERVER_URL", nullptr);
  auto first = QuilletClient::create(dir.string());
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE((*first)->is_authenticated());
  auto note = (*first)->create_note("Kept", "across clients");
  ASSERT_TRUE(note.has_value());
  // A second client opened on the same folder, while the first is still alive, reads the note the
  // first wrote.
  auto second = QuilletClient::create(dir.string());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)->get_note(note->id).value(), *note);
}

TEST(ClientConstructionTest, ARegularFileAsDataFolderIsADatabaseError) {
  TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  // A path naming a regular file cannot serve as the data folder, and construction reports
  // DatabaseError.
  auto client = QuilletClient::create((tmp.path() / "file").string());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().kind, QuilletError::Kind::DatabaseError);
}

TEST(ClientConstructionTest, DefaultFolderComesFromThePlatform) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path().c_str());
  // An empty path asks for the default folder, which here lands under XDG_DATA_HOME as "quillet",
  // with the store inside it.
  auto client = QuilletClient::create("");
  ASSERT_TRUE(client.has_value()) << client.error().to_string();
  EXPECT_TRUE(fs::exists(tmp.path() / "quillet" / "notes.db"));
}

TEST(ClientConstructionTest, ServerUrlDecidesWhichSignInIsRestored) {
  testsupport::HttpServer server;
  TempDir tmp;
  write_token_file(tmp.path(), server.base_url());
  {
    // A trailing slash on the configured address still matches the saved URL, so the sign-in is
    // restored.
    ScopedEnv url("ZEPHRA_SERVER_URL", (server.base_url() + "/").c_str());
    EXPECT_TRUE(QuilletClient::create(tmp.path().string()).value()->is_authenticated());
  }
  {
    // A different address leaves the saved sign-in unused.
    ScopedEnv url("ZEPHRA_SERVER_URL", "http://127.0.0.1:1");
    EXPECT_FALSE(QuilletClient::create(tmp.path().string()).value()->is_authenticated());
  }
  {
    ScopedEnv url("ZEPHRA_SERVER_URL", nullptr);  // the built-in default
    // The built-in default differs from the loopback address saved in the file, so again no
    // sign-in is restored.
    EXPECT_FALSE(QuilletClient::create(tmp.path().string()).value()->is_authenticated());
  }
}

TEST(ClientConstructionTest, RequestsGoToTheConfiguredServer) {
  testsupport::HttpServer server;
  server.route("POST", "/auth/login/start", {.status = 401, .body = R"({"error":"here"})"});
  TempDir tmp;
  ScopedEnv url("ZEPHRA_SERVER_URL", server.base_url().c_str());
  auto client = QuilletClient::create(tmp.path().string()).value();
  // Login itself wraps the server's "error" text, so the error's message already begins with
  // "Authentication failed: "; to_string would add that prefix a second time.
  EXPECT_EQ(client->login("a@b", "pw").error(),
            QuilletError::auth_failed("Authentication failed: here"));
  // Exactly one request reached the loopback server, which shows the login went to the configured
  // address.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
