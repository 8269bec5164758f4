#pragma once
// Who is signed in: the server's base URL, the tokens it issued, and the HTTP
// client of the account routes.
//
// Signed in means `tokens()` is present. Construction restores a saved sign-in
// from "auth.json" only when the file was written for the same (trimmed)
// server URL; sign-in and refresh rewrite the file; `logout` removes it.
//
// An AuthManager is not synchronised: its owner holds a lock around every
// call, including across the network exchanges of sign-up, sign-in and
// refresh, which block the calling thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/auth/auth_error.h"
#include "orvane/auth/tokens.h"
#include "orvane/http/client.h"

namespace orvane::auth {

template <typename T>
using AuthResult = std::expected<T, AuthError>;

// The current time in whole Unix seconds; replaceable for tests.
using UnixClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_seconds();

class AuthManager {
 public:
  // Builds the manager for `server_url` (every trailing "/" removed). With
  // `config_dir_override`, "auth.json" lives directly in that folder instead of
  // the per-user configuration folder of "quillet". Fails only when the HTTP
  // client cannot be built (AuthFailed).
  static AuthResult<AuthManager> create(std::string_view server_url,
                                        std::optional<std::filesystem::path> config_dir_override,
                                        http::ClientOptions http_options = {});

  const std::string& app_name() const { return app_name_; }
  const std::string& server_url() const { return server_url_; }
  const std::optional<AuthTokens>& tokens() const { return tokens_; }
  bool is_authenticated() const { return tokens_.has_value(); }

  // Where "auth.json" lives.
  std::filesystem::path token_path() const;
  // Reads "auth.json" (Io when unreadable or missing, Json when malformed).
  AuthResult<StoredAuth> load_tokens() const;
  // Writes the current tokens and server URL to "auth.json" (owner-only). Call
  // only while signed in.
  AuthResult<void> save_tokens() const;

  // The "email" / "sub" claim of the access token (NotAuthenticated when signed
  // out, AuthFailed when the token does not carry it). Expiry is not checked.
  AuthResult<std::string> current_email() const;
  AuthResult<std::string> current_user_id() const;

  // Signs out at once, then deletes "auth.json" if there is one (Io when that
  // fails; the manager stays signed out).
  AuthResult<void> logout();

  // Creates an account with OPAQUE; returns the server's user id ("" when it
  // sent none). Does not sign in.
  AuthResult<std::string> register_account(std::string_view email, std::string_view password,
                                           std::optional<std::string_view> display_name);

  // Signs in with OPAQUE, keeps the new tokens and saves them. When saving
  // fails the tokens stay in memory and the save error is returned.
  AuthResult<void> login(std::string_view email, std::string_view password);

  // Buys a new token pair with the refresh token and saves it. A rejected
  // refresh never signs out and leaves the file as it was.
  AuthResult<void> refresh();

  // The access token to use now, refreshed first when it expires within the
  // next 300 seconds.
  AuthResult<std::string> ensure_fresh_token();

  // Replaces the clock used for token expiry (tests).
  void set_clock(UnixClock clock) { clock_ = std::move(clock); }

 private:
  AuthManager(http::Client client, std::string server_url,
              std::optional<std::filesystem::path> config_dir_override)
      : server_url_(std::move(server_url)),
        config_dir_override_(std::move(config_dir_override)),
        web_client_(std::move(client)) {}

  AuthResult<std::string> claim(std::string_view name, std::string_view failure) const;
  // POSTs a compact JSON body to `route`; Http on transport failure.
  AuthResult<http::Response> post(std::string_view route, const std::string& body) const;
  // Keeps `tokens` in memory first, then saves them.
  AuthResult<void> adopt(AuthTokens tokens);

  std::string app_name_ = "quillet";
  std::string server_url_;
  std::optional<AuthTokens> tokens_;
  std::optional<std::filesystem::path> config_dir_override_;
  http::Client web_client_;
  UnixClock clock_ = system_unix_seconds;
};

}  // namespace orvane::auth
