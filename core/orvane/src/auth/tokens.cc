/*
 * Converts the saved sign-in between StoredAuth and JSON text, shaped as a "tokens" object holding
 * access_token, refresh_token and expires_at, plus "server_url". Serialization keeps that key
 * order. Parsing goes through Document and ObjectReader, so repeated keys, missing fields and
 * wrong types come back as error strings instead of being accepted.
 */
#include "orvane/auth/tokens.h"

#include <nlohmann/json.hpp>

#include "orvane/json/document.h"

namespace orvane::auth {

std::string serialize_stored_auth(const StoredAuth& stored) {
  nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
  tokens["access_token"] = stored.tokens.access_token;
  tokens["refresh_token"] = stored.tokens.refresh_token;
  tokens["expires_at"] = stored.tokens.expires_at;
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  file["tokens"] = std::move(tokens);
  file["server_url"] = stored.server_url;
  // Indents with two spaces, leaves non-ASCII unescaped, and replaces invalid UTF-8 instead of
  // throwing.
  return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<StoredAuth, std::string> parse_stored_auth(std::string_view text) {
  using orvane::json::ObjectReader;
  auto doc = orvane::json::Document::parse(text);
  if (!doc) return std::unexpected(doc.error());
  // "" is the root pointer. The expected text appears in type errors, e.g. "invalid type:
  // sequence, expected struct StoredAuth".
  auto file = ObjectReader::open(*doc, doc->root(), "", "struct StoredAuth");
  if (!file) return std::unexpected(file.error());

  auto tokens_value = file->required("tokens");
  if (!tokens_value) return std::unexpected(tokens_value.error());
  // The pointer "/tokens" lets duplicate checks find keys repeated inside the tokens object.
  auto tokens = ObjectReader::open(*doc, **tokens_value, orvane::json::child_pointer("", "tokens"),
                                   "struct AuthTokens");
  if (!tokens) return std::unexpected(tokens.error());

  StoredAuth stored;
  auto access = tokens->required_string("access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = tokens->required_string("refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  // Only a non-negative integer is accepted; floats and negative numbers are rejected.
  auto expires = tokens->required_u64("expires_at");
  if (!expires) return std::unexpected(expires.error());
  // Fields are checked in this order, so only the first failure is reported.
  auto server_url = file->required_string("server_url");
  if (!server_url) return std::unexpected(server_url.error());

  stored.tokens = AuthTokens{std::move(*access), std::move(*refresh), *expires};
  stored.server_url = std::move(*server_url);
  return stored;
}

}  // namespace orvane::auth
