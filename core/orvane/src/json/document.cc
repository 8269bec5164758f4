/*
 * Parses JSON into a Document that also records every key repeated within one object, and reads
 * objects through ObjectReader with messages naming the problem. DocumentBuilder receives the
 * library's SAX events and keeps a stack of open containers, each with its JSON pointer. A
 * repeated key is stored in the document's duplicate set as the pointer to that member.
 * ObjectReader checks that set for each field it reads, so a duplicate is an error only when that
 * field is asked for.
 */
#include "orvane/json/document.h"

#include <fmt/format.h>

#include <vector>

namespace orvane::json {

// Builds the value bottom-up: a container is complete before it is moved into
// its parent, so the set of member keys of each open object is at hand to spot
// repeats.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  // The builder writes the document's root and duplicate set directly, so the document must
  // outlive the builder.
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  // The number's original text is not kept; only the parsed double is stored.
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    // keys holds every key seen so far in this object. A failed insert means a repeat, and its
    // member pointer is recorded.
    if (!frame.keys.insert(key).second) {
      doc_.duplicates_.insert(child_pointer(frame.pointer, key));
    }
    // add and next_pointer use the pending key to place the next value.
    frame.pending_key = std::move(key);
    return true;
  }

  // Keeps the library's message; returning false stops the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json value;
    std::string pointer;
    std::string pending_key;
    std::set<std::string> keys;
  };

  // Works out the pointer of the container about to open. At the root it is "". In an object it
  // uses the pending key. In an array it uses the current size as the index, e.g. parent "/a"
  // holding two elements gives "/a/2".
  std::string next_pointer() const {
    if (frames_.empty()) return "";
    const Frame& parent = frames_.back();
    if (parent.value.is_object()) return child_pointer(parent.pointer, parent.pending_key);
    return child_pointer(parent.pointer, std::to_string(parent.value.size()));
  }

  // Both scalars and closed containers come through here. With no open frame, the value becomes
  // the root.
  bool add(Json value) {
    if (frames_.empty()) {
      doc_.root_ = std::move(value);
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.value.is_object()) {
      parent.value[parent.pending_key] = std::move(value);  // a repeat keeps the last value
    } else {
      parent.value.push_back(std::move(value));
    }
    return true;
  }

  // The pointer is computed before the push, while the back frame is still the parent.
  bool open(Json container) {
    std::string pointer = next_pointer();
    frames_.push_back(Frame{std::move(container), std::move(pointer), {}, {}});
    return true;
  }

  // The value is moved out before pop_back; after the pop, the back frame is the parent it is
  // added to.
  bool close() {
    Json value = std::move(frames_.back().value);
    frames_.pop_back();
    return add(std::move(value));
  }

  Document& doc_;
  std::vector<Frame> frames_;
  std::string error_;
};

std::expected<Document, std::string> Document::parse(std::string_view text) {
  Document doc;
  DocumentBuilder builder(doc);
  // The final true makes parsing strict, so any content after the first value is an error.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  // The fallback text covers a failure that arrives without a parse_error message.
  if (!ok) return std::unexpected(builder.error().empty() ? "invalid JSON" : builder.error());
  return doc;
}

// object is the pointer of the containing object, e.g. "" with "tokens" checks "/tokens".
bool Document::is_duplicate(std::string_view object, std::string_view key) const {
  return duplicates_.contains(child_pointer(object, key));
}

// Escapes '~' as "~0" and '/' as "~1", one character at a time. For example, "/a" with "x/y~"
// gives "/a/x~1y~0". A '/' is always appended, so "" with "" gives "/".
std::string child_pointer(std::string_view pointer, std::string_view token) {
  std::string out(pointer);
  out += '/';
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Provides the wording used in type errors; strings are shown quoted through dump, e.g. string
// "abc".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

}  // namespace

// Fails unless the value is an object. The pointer must be the value's own location, or duplicate
// lookups will not match.
std::expected<ObjectReader, std::string> ObjectReader::open(const Document& doc, const Json& value,
                                                            std::string pointer,
                                                            std::string_view expected) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
  return ObjectReader(doc, value, std::move(pointer));
}

// The duplicate check runs before the lookup, and a missing key gives nullptr rather than an
// error. The returned pointer refers into the document and stays valid only while the document
// lives.
std::expected<const Json*, std::string> ObjectReader::optional(std::string_view key) const {
  if (doc_->is_duplicate(pointer_, key)) {
    return std::unexpected(fmt::format("duplicate field `{}`", key));
  }
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

// Duplicate errors from optional pass through unchanged.
std::expected<const Json*, std::string> ObjectReader::required(std::string_view key) const {
  auto member = optional(key);
  if (member && *member == nullptr) {
    return std::unexpected(fmt::format("missing field `{}`", key));
  }
  return member;
}

std::expected<std::string, std::string> ObjectReader::required_string(std::string_view key) const {
  auto member = required(key);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_string()) return std::unexpected(invalid_type(**member, "a string"));
  return (*member)->get<std::string>();
}

std::expected<bool, std::string> ObjectReader::required_bool(std::string_view key) const {
  auto member = required(key);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_boolean()) return std::unexpected(invalid_type(**member, "a boolean"));
  return (*member)->get<bool>();
}

std::expected<std::uint64_t, std::string> ObjectReader::required_u64(std::string_view key) const {
  auto member = required(key);
  if (!member) return std::unexpected(member.error());
  const Json& value = **member;
  // Non-negative integers may arrive as either signed or unsigned, so both are accepted. For
  // example, -1 gives "invalid value: integer `-1`, expected u64" and 1.5 gives "invalid type:
  // floating point `1.5`, expected u64".
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (value.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: {}, expected u64", describe(value)));
  }
  return std::unexpected(invalid_type(value, "u64"));
}

std::expected<std::optional<std::string>, std::string> ObjectReader::optional_string(
    std::string_view key) const {
  auto member = optional(key);
  if (!member) return std::unexpected(member.error());
  // An explicit null is treated the same as a missing key.
  if (*member == nullptr || (*member)->is_null()) return std::nullopt;
  if (!(*member)->is_string()) return std::unexpected(invalid_type(**member, "a string"));
  return (*member)->get<std::string>();
}

}  // namespace orvane::json
