#pragma once
// Reading identity claims out of an access token (a JWT) without checking its
// signature: the server checks tokens, the client only needs to know who it is.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::auth {

// The string claim `claim` of `token`'s payload, or nothing when the token is
// not three dot-separated parts, its payload is not unpadded URL-safe Base64 of
// a JSON object, or the claim is missing or not a string.
std::optional<std::string> decode_jwt_claim(std::string_view token, std::string_view claim);

}  // namespace orvane::auth
