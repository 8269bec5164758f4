#pragma once
// Reading a JSON request body: one object whose members are checked one at a
// time. Every failure is a ready 400 reply with a message that names the
// member but never repeats its value (values may be secrets).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/json/document.h"
#include "quillet_server/reply.h"

namespace quillet::server {

class JsonBody {
 public:
  // Parses `text`; it must be one JSON object without repeated members.
  static std::expected<JsonBody, Reply> parse(std::string_view text);

  // A required string member, at most `max_bytes` long.
  std::expected<std::string, Reply> string(std::string_view key, std::size_t max_bytes) const;
  // A string member that may be absent; null counts as absent only when
  // `null_is_absent`, otherwise it is a type error.
  std::expected<std::optional<std::string>, Reply> optional_string(std::string_view key,
                                                                   std::size_t max_bytes,
                                                                   bool null_is_absent) const;
  // A boolean member that may be absent.
  std::expected<std::optional<bool>, Reply> optional_bool(std::string_view key) const;

 private:
  explicit JsonBody(orvane::json::Document doc) : doc_(std::move(doc)) {}
  std::expected<const orvane::json::Json*, Reply> member(std::string_view key) const;

  orvane::json::Document doc_;
};

// Whether `text` is a UUID in canonical lower-case form (8-4-4-4-12 hex).
bool is_canonical_uuid(std::string_view text);

}  // namespace quillet::server
