/*
 * Converts notes to and from the API's JSON. The two input types are written as compact objects
 * whose keys keep the order they were assigned in. Server notes are read one member at a time
 * through an ObjectReader, and the first missing, duplicate or wrongly typed member comes back as
 * a message. parse_note parses whole text and hands its root to note_from_json, which the list
 * parser also calls for each array item.
 */
#include "quillet/model/note_json.h"

#include <nlohmann/json.hpp>

namespace quillet::model {
namespace {

using Ordered = nlohmann::ordered_json;

// Never throws: text that is not valid UTF-8 is written with U+FFFD in place
// of the bad bytes rather than failing the whole request.
std::string dump_compact(const Ordered& value) {
  return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace

std::string to_json(const CreateNoteInput& input) {
  // An ordered_json object writes its members in the order they are assigned, so the order of the
  // lines below is the order sent.
  Ordered body = Ordered::object();
  body["id"] = input.id;
  body["userId"] = input.user_id;
  body["title"] = input.title;
  body["content"] = input.content;
  body["isPinned"] = input.is_pinned;
  return dump_compact(body);
}

std::string to_json(const UpdateNoteInput& input) {
  // Only id is always written. An unset optional adds no member at all rather than a null.
  Ordered body = Ordered::object();
  body["id"] = input.id;
  if (input.title) body["title"] = *input.title;
  if (input.content) body["content"] = *input.content;
  if (input.is_pinned) body["isPinned"] = *input.is_pinned;
  if (input.trashed_at) body["trashedAt"] = *input.trashed_at;
  return dump_compact(body);
}

std::expected<Note, std::string> note_from_json(const orvane::json::Document& doc,
                                                const orvane::json::Json& value,
                                                std::string pointer) {
  // Fails at once if the value is not an object, naming "struct Note" as the expected type.
  auto reader = orvane::json::ObjectReader::open(doc, value, std::move(pointer), "struct Note");
  if (!reader) return std::unexpected(reader.error());

  Note note;
  auto read_string = [&](std::string_view key,
                         std::string& out) -> std::expected<void, std::string> {
    auto text = reader->required_string(key);
    if (!text) return std::unexpected(text.error());
    out = std::move(*text);
    return {};
  };
  // Members are read in a fixed order and the first failure returns, so a note with several bad
  // members reports only the earliest one.
  for (auto [key, field] : {std::pair<std::string_view, std::string*>{"id", &note.id},
                            {"userId", &note.user_id},
                            {"title", &note.title},
                            {"content", &note.content}}) {
    if (auto read = read_string(key, *field); !read) return std::unexpected(read.error());
  }
  auto pinned = reader->required_bool("isPinned");
  if (!pinned) return std::unexpected(pinned.error());
  note.is_pinned = *pinned;

  auto trashed = reader->optional_string("trashedAt");
  if (!trashed) return std::unexpected(trashed.error());
  note.trashed_at = std::move(*trashed);

  for (auto [key, field] :
       {std::pair<std::string_view, std::string*>{"createdAt", &note.created_at},
        {"updatedAt", &note.updated_at}}) {
    if (auto read = read_string(key, *field); !read) return std::unexpected(read.error());
  }

  // Unlike trashedAt, an explicit null owner is rejected. When the member is absent, note.owner
  // keeps its default.
  auto owner = reader->optional("owner");
  if (!owner) return std::unexpected(owner.error());
  if (*owner != nullptr) {
    if (!(*owner)->is_string()) {
      return std::unexpected("invalid type: " + orvane::json::describe(**owner) +
                             ", expected a string");
    }
    note.owner = (*owner)->get<std::string>();
  }
  return note;
}

std::expected<Note, std::string> parse_note(std::string_view text) {
  auto doc = orvane::json::Document::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return note_from_json(*doc, doc->root(), "");
}

}  // namespace quillet::model
