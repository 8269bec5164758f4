#pragma once
// Strict reading of JSON records.
//
// nlohmann::json keeps only the last of repeated object members, but records
// such as a server note must reject a repeated field. `Document` parses a JSON
// text and remembers every repeated member; `ObjectReader` then reads one
// object's fields with the messages callers show ("missing field `id`",
// "duplicate field `id`", "invalid type: integer `0`, expected a boolean").
//
// Usage:
//   auto doc = Document::parse(body);
//   if (!doc) return fail(doc.error());
//   auto note = ObjectReader::open(*doc, doc->root(), "", "struct Note");
//   auto id = note->required_string("id");

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane::json {

using Json = nlohmann::json;

class Document {
 public:
  // Parses `text`; the error is the parser's message.
  static std::expected<Document, std::string> parse(std::string_view text);

  const Json& root() const { return root_; }
  // Whether member `key` of the object at JSON pointer `object` appeared more
  // than once.
  bool is_duplicate(std::string_view object, std::string_view key) const;

 private:
  friend class DocumentBuilder;
  Json root_;
  std::set<std::string, std::less<>> duplicates_;  // JSON pointers of repeated members
};

// Appends `token` to JSON pointer `pointer` ("~" and "/" escaped).
std::string child_pointer(std::string_view pointer, std::string_view token);

// A short description of a value's type for error messages, e.g.
// "integer `0`", "null", "string \"x\"", "map".
std::string describe(const Json& value);

// Typed reads of one object's members. Unknown members are simply not read.
class ObjectReader {
 public:
  // Fails with "invalid type: …, expected {expected}" when `value` is not an
  // object. `pointer` is the JSON pointer of `value` within `doc`.
  static std::expected<ObjectReader, std::string> open(const Document& doc, const Json& value,
                                                       std::string pointer,
                                                       std::string_view expected);

  std::expected<std::string, std::string> required_string(std::string_view key) const;
  std::expected<bool, std::string> required_bool(std::string_view key) const;
  std::expected<std::uint64_t, std::string> required_u64(std::string_view key) const;
  // Absent and null both give no value.
  std::expected<std::optional<std::string>, std::string> optional_string(
      std::string_view key) const;
  // The member itself (any type), after the duplicate and presence checks.
  std::expected<const Json*, std::string> required(std::string_view key) const;
  // The member if present (any type, null included), after the duplicate check.
  std::expected<const Json*, std::string> optional(std::string_view key) const;

  const std::string& pointer() const { return pointer_; }

 private:
  ObjectReader(const Document& doc, const Json& value, std::string pointer)
      : doc_(&doc), value_(&value), pointer_(std::move(pointer)) {}

  const Document* doc_;
  const Json* value_;
  std::string pointer_;
};

}  // namespace orvane::json
