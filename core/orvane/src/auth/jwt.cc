/*
 * Reads one string claim from a JWT's payload segment by decoding and parsing it, without checking
 * the signature.
 */
#include "orvane/auth/jwt.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "orvane/encoding/base64.h"

namespace orvane::auth {

std::optional<std::string> decode_jwt_claim(std::string_view token, std::string_view claim) {
  // Exactly three dot-separated parts are required, as in "a.b.c"; anything else yields nullopt.
  if (std::count(token.begin(), token.end(), '.') != 2) return std::nullopt;
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  // The middle segment is decoded as unpadded base64url.
  auto payload = encoding::base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;

  // Exceptions are disabled here, so invalid JSON yields a discarded value instead of a throw.
  auto value = nlohmann::json::parse(payload->begin(), payload->end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto member = value.find(claim);
  // A claim holding a non-string value, such as a number, yields nullopt.
  if (member == value.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace orvane::auth
