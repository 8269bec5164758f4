/*
 * Wraps a parsed JSON request body and reads typed members from it, turning each failure into a
 * 400 Reply that names the member. Every reader goes through member(), which refuses a key given
 * twice before looking it up; string() builds on optional_string() by making absence an error.
 * Also holds a strict check for lower-case canonical UUID text.
 */
#include "quillet_server/json_body.h"

#include <fmt/format.h>

namespace quillet::server {
namespace {

Reply bad_member(std::string_view key, std::string_view what) {
  return error_reply(400, fmt::format("`{}` {}", key, what));
}

}  // namespace

std::expected<JsonBody, Reply> JsonBody::parse(std::string_view text) {
  auto doc = orvane::json::Document::parse(text);
  // The parser's own message quotes the input, which may hold a secret.
  if (!doc) return std::unexpected(error_reply(400, "Request body is not valid JSON"));
  // Arrays and scalars at the top level are refused, so member lookups always act on an object.
  if (!doc->root().is_object()) {
    return std::unexpected(error_reply(400, "Request body must be a JSON object"));
  }
  return JsonBody(std::move(*doc));
}

std::expected<const orvane::json::Json*, Reply> JsonBody::member(std::string_view key) const {
  if (doc_.is_duplicate("", key))
    return std::unexpected(bad_member(key, "is given more than once"));
  const auto& root = doc_.root();
  auto found = root.find(key);
  // A missing key is a success with a null pointer, which callers keep apart from a JSON null
  // value.
  if (found == root.end()) return nullptr;
  return &*found;
}

std::expected<std::string, Reply> JsonBody::string(std::string_view key,
                                                   std::size_t max_bytes) const {
  auto value = optional_string(key, max_bytes, /*null_is_absent=*/false);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(bad_member(key, "is missing"));
  return std::move(**value);
}

std::expected<std::optional<std::string>, Reply> JsonBody::optional_string(
    std::string_view key, std::size_t max_bytes, bool null_is_absent) const {
  auto value = member(key);
  if (!value) return std::unexpected(std::move(value.error()));
  // With null_is_absent, {"k": null} reads like a missing key; without it, null fails the string
  // check below.
  if (*value == nullptr || (null_is_absent && (*value)->is_null())) return std::nullopt;
  if (!(*value)->is_string()) return std::unexpected(bad_member(key, "must be a string"));
  const auto& text = (*value)->get_ref<const std::string&>();
  // The limit counts bytes of the UTF-8 text, not characters.
  if (text.size() > max_bytes) {
    return std::unexpected(bad_member(key, fmt::format("is longer than {} bytes", max_bytes)));
  }
  return text;
}

std::expected<std::optional<bool>, Reply> JsonBody::optional_bool(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) return std::nullopt;
  if (!(*value)->is_boolean()) return std::unexpected(bad_member(key, "must be a boolean"));
  return (*value)->get<bool>();
}

bool is_canonical_uuid(std::string_view text) {
  // Exactly 36 characters, hyphens at 8, 13, 18 and 23 and lower-case hex elsewhere; upper-case
  // hex or braces fail, and version digits are not checked.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace quillet::server
