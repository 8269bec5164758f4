#pragma once
// The account routes: OPAQUE sign-up and sign-in, and token refresh.
//
//   POST /auth/register/start   {email, registration_request}        → {registration_response}
//   POST /auth/register/finish  {email, registration_upload[, display_name]} → {user_id}
//   POST /auth/login/start      {email, credential_request}          → {credential_response,
//                                                                        login_state_id}
//   POST /auth/login/finish     {login_state_id, credential_finalization}
//                                                   → {access_token, refresh_token, expires_at}
//   POST /auth/refresh          {refresh_token}     → {access_token, refresh_token, expires_at}
//
// OPAQUE messages are standard padded Base64. An unknown e-mail gets a fake
// credential response, so a sign-in cannot tell whether an account exists.
// A login state lives in memory only, is used once and expires after a
// minute. Refresh tokens rotate: each one buys one new pair, and only its
// hash is stored. Statuses: 400 malformed, 401 bad credentials or token,
// 409 e-mail taken, 500 store failure.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "orvane/opaque/server.h"
#include "quillet_server/clock.h"
#include "quillet_server/jwt.h"
#include "quillet_server/reply.h"
#include "quillet_server/store.h"

namespace quillet::server {

inline constexpr std::chrono::seconds kLoginStateLifetime{60};
inline constexpr std::chrono::seconds kRefreshTokenLifetime{30 * 24 * 3600};

class Accounts {
 public:
  Accounts(SharedStore& store, const orvane::opaque::ServerSetup& setup, const JwtSigner& jwt,
           Clock clock, std::chrono::seconds token_lifetime, ErrorLog log);

  Reply register_start(std::string_view body);
  Reply register_finish(std::string_view body);
  Reply login_start(std::string_view body);
  Reply login_finish(std::string_view body);
  Reply refresh(std::string_view body);

 private:
  struct PendingLogin {
    std::string user_id;  // empty for an unknown e-mail: the login can never finish
    orvane::opaque::ServerLoginState state;
    std::chrono::system_clock::time_point expires;
  };

  // A new token pair for `user`, with the refresh token's hash stored.
  Reply issue_tokens(const UserRow& user);
  Reply store_failure(std::string_view what, const StoreError& error);

  SharedStore& store_;
  const orvane::opaque::ServerSetup& setup_;
  const JwtSigner& jwt_;
  Clock clock_;
  std::chrono::seconds token_lifetime_;
  ErrorLog log_;

  std::mutex pending_mutex_;
  std::map<std::string, PendingLogin> pending_;  // by login_state_id; guarded by pending_mutex_
};

}  // namespace quillet::server
