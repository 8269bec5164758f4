#pragma once
// The account routes of a notes server, played for real on a test HttpServer:
// OPAQUE sign-up and sign-in (server role, empty context) and rotating
// refresh tokens, with accounts kept in memory.
//
// Access tokens are JWT-shaped ("header.payload.signature", URL-safe Base64)
// with the claims "email", "sub" (the user id), "iat" and "exp"; they are not
// signed, since the client never checks signatures.
//
// Usage:
//   testsupport::HttpServer http;
//   testsupport::AccountServer accounts(http);
//   ... client registers and signs in at http.base_url() ...
//   std::string user = accounts.user_id("ada@example.org");
//
// A test can still override any single answer with `http.enqueue(…)`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testsupport/http_server.h"

namespace testsupport {

// A JWT-shaped token whose payload is `payload_json`.
std::string make_jwt(std::string_view payload_json);

// A token carrying the given claims and expiry.
std::string make_access_token(std::string_view email, std::string_view user_id,
                              std::int64_t expires_at);

class AccountServer {
 public:
  explicit AccountServer(HttpServer& http);
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  // Lifetime of issued access tokens ("expires_at" = now + lifetime).
  void set_token_lifetime(std::chrono::seconds lifetime);

  // The user id of a registered e-mail, or "" when unknown.
  std::string user_id(std::string_view email) const;
  // The user id an access token was issued to, or nothing when the server did
  // not issue it.
  std::optional<std::string> user_for_token(std::string_view access_token) const;
  // How many refreshes the server has granted.
  int refresh_count() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
