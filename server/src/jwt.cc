/*
 * Issues and checks HS256 JSON Web Tokens signed with the server's key. issue() Base64url-encodes
 * a fixed header and the ordered claims sub, email, iat and exp, then appends an HMAC-SHA256 of
 * the two joined by a dot. verify() splits at the first and last dot, checks the MAC before
 * parsing anything, then requires the HS256 header and all four claims and rejects tokens at or
 * after exp. Times come from the injected clock as Unix seconds.
 */
#include "quillet_server/jwt.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "orvane/encoding/base64.h"
#include "orvane/opaque/types.h"
#include "orvane/platform/sodium.h"

namespace quillet::server {
namespace {

using orvane::opaque::as_bytes;

// The header is a fixed string, so every issued token shares the same first segment.
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// The integer claim `name`, or nothing when absent or not an integer.
std::optional<std::int64_t> integer_claim(const nlohmann::json& claims, const char* name) {
  auto found = claims.find(name);
  // A float or string claim counts as absent, so such a token is malformed rather than expired.
  if (found == claims.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

std::optional<std::string> string_claim(const nlohmann::json& claims, const char* name) {
  auto found = claims.find(name);
  if (found == claims.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string_view to_string(TokenError error) {
  // Every error other than expiry gets the same text, so a client cannot tell a bad signature from
  // a malformed token.
  return error == TokenError::kExpired ? "Token expired" : "Invalid token";
}

std::string JwtSigner::sign(std::string_view signing_input) const {
  orvane::platform::ensure_sodium();
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
  // The MAC covers exactly the bytes given, here the encoded header and payload joined by a dot.
  crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(signing_input.data()),
                         signing_input.size(), key_.data());
  return orvane::encoding::base64url_encode(mac);
}

IssuedToken JwtSigner::issue(std::string_view user_id, std::string_view email,
                             std::chrono::seconds lifetime) const {
  const std::int64_t now = unix_seconds(clock_());
  // e.g. now 1000 and a 900 s lifetime give exp 1900, which is also returned as expires_at.
  const std::int64_t exp = now + lifetime.count();
  nlohmann::ordered_json claims = {{"sub", user_id}, {"email", email}, {"iat", now}, {"exp", exp}};
  std::string input = orvane::encoding::base64url_encode(as_bytes(kHeader)) + "." +
                      orvane::encoding::base64url_encode(as_bytes(claims.dump()));
  std::string signature = sign(input);
  return IssuedToken{input + "." + signature, exp};
}

std::expected<AccessClaims, TokenError> JwtSigner::verify(std::string_view token) const {
  const auto first_dot = token.find('.');
  const auto last_dot = token.rfind('.');
  // Fewer than two dots is malformed; with more, the middle dots stay in the payload segment.
  if (first_dot == std::string_view::npos || first_dot == last_dot) {
    return std::unexpected(TokenError::kMalformed);
  }
  const std::string_view signing_input = token.substr(0, last_dot);
  auto mac = orvane::encoding::base64url_decode(token.substr(last_dot + 1));
  // The MAC must decode to exactly 32 bytes before it is compared.
  if (!mac || mac->size() != crypto_auth_hmacsha256_BYTES) {
    return std::unexpected(TokenError::kMalformed);
  }
  orvane::platform::ensure_sodium();
  // libsodium compares the MAC in constant time, and nothing from the header or payload is parsed
  // before it passes.
  if (crypto_auth_hmacsha256_verify(mac->data(),
                                    reinterpret_cast<const unsigned char*>(signing_input.data()),
                                    signing_input.size(), key_.data()) != 0) {
    return std::unexpected(TokenError::kBadSignature);
  }

  // Signed by this server, so the parts below were written by issue(); they
  // are still checked rather than trusted blindly.
  auto header_bytes = orvane::encoding::base64url_decode(token.substr(0, first_dot));
  auto payload_bytes = orvane::encoding::base64url_decode(signing_input.substr(first_dot + 1));
  if (!header_bytes || !payload_bytes) return std::unexpected(TokenError::kMalformed);
  // With exceptions off, bad JSON yields a discarded value, which fails the is_object checks
  // below.
  auto header = nlohmann::json::parse(header_bytes->begin(), header_bytes->end(), nullptr, false);
  auto claims = nlohmann::json::parse(payload_bytes->begin(), payload_bytes->end(), nullptr, false);
  if (!header.is_object() || !claims.is_object() || string_claim(header, "alg") != "HS256") {
    return std::unexpected(TokenError::kMalformed);
  }
  auto sub = string_claim(claims, "sub");
  auto email = string_claim(claims, "email");
  auto iat = integer_claim(claims, "iat");
  auto exp = integer_claim(claims, "exp");
  if (!sub || !email || !iat || !exp) return std::unexpected(TokenError::kMalformed);
  // A token expires at the second equal to exp: with exp 1900 it is rejected once the clock reads
  // 1900.
  if (unix_seconds(clock_()) >= *exp) return std::unexpected(TokenError::kExpired);
  return AccessClaims{std::move(*sub), std::move(*email), *iat, *exp};
}

}  // namespace quillet::server
