#pragma once
// Access tokens: JWTs signed with HS256 (HMAC-SHA-256).
//
// Header {"alg":"HS256","typ":"JWT"}; claims "sub" (user id), "email", "iat"
// and "exp" (Unix seconds); every part URL-safe Base64 without padding. A
// token is valid while now < exp by the signer's clock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quillet_server/clock.h"
#include "quillet_server/secrets.h"

namespace quillet::server {

struct AccessClaims {
  std::string sub;
  std::string email;
  std::int64_t iat = 0;
  std::int64_t exp = 0;
};

enum class TokenError {
  kMalformed,     // not three parts, bad Base64, bad JSON, wrong algorithm, missing claims
  kBadSignature,  // the MAC does not verify
  kExpired,       // exp is not in the future
};

// The text sent to the client: "Invalid token" or "Token expired".
std::string_view to_string(TokenError error);

struct IssuedToken {
  std::string token;
  std::int64_t expires_at = 0;
};

class JwtSigner {
 public:
  JwtSigner(const JwtKey& key, Clock clock) : key_(key), clock_(std::move(clock)) {}

  // A token for `user_id` / `email` valid for `lifetime` from now.
  IssuedToken issue(std::string_view user_id, std::string_view email,
                    std::chrono::seconds lifetime) const;

  // Checks the signature (in constant time) first, then the shape and expiry.
  std::expected<AccessClaims, TokenError> verify(std::string_view token) const;

 private:
  std::string sign(std::string_view signing_input) const;

  JwtKey key_;
  Clock clock_;
};

}  // namespace quillet::server
