#pragma once
// The token set a server issues at sign-in, and the token file "auth.json"
// that keeps it between runs.
//
// The file is pretty-printed JSON with a two-space indent, members in a fixed
// order and no line break after the final "}":
//   {
//     "tokens": {
//       "access_token": "…",
//       "refresh_token": "…",
//       "expires_at": 1700000000
//     },
//     "server_url": "https://notes.example"
//   }
// When read, member order is free, unknown members are ignored, every member
// above is required, and "expires_at" must be an unsigned 64-bit integer.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::auth {

struct AuthTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // Unix seconds (UTC) at which the access token expires

  friend bool operator==(const AuthTokens&, const AuthTokens&) = default;
};

struct StoredAuth {
  AuthTokens tokens;
  std::string server_url;  // base URL of the server that issued the tokens

  friend bool operator==(const StoredAuth&, const StoredAuth&) = default;
};

// The file's text for `stored`.
std::string serialize_stored_auth(const StoredAuth& stored);

// Reads the file's text; the error is the JSON reader's message.
std::expected<StoredAuth, std::string> parse_stored_auth(std::string_view text);

}  // namespace orvane::auth
