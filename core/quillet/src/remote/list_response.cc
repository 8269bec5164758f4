/*
 * Parses one page of the note list. The root must be an object whose required "items" is an array
 * and whose optional "nextCursor" is a string, null or absent. Each item is decoded with
 * note_from_json, and the first bad item fails the whole page.
 */
#include "quillet/remote/list_response.h"

#include "orvane/json/document.h"
#include "quillet/model/note_json.h"

namespace quillet::remote {

using orvane::json::Document;
using orvane::json::ObjectReader;

std::expected<ListResponse, std::string> ListResponse::parse(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) return std::unexpected(doc.error());
  auto page = ObjectReader::open(*doc, doc->root(), "", "struct ListResponse");
  if (!page) return std::unexpected(page.error());

  auto items = page->required("items");
  if (!items) return std::unexpected(items.error());
  if (!(*items)->is_array()) {
    return std::unexpected("invalid type: " + orvane::json::describe(**items) +
                           ", expected a sequence");
  }
  auto next_cursor = page->optional_string("nextCursor");
  if (!next_cursor) return std::unexpected(next_cursor.error());

  ListResponse response;
  response.next_cursor = std::move(*next_cursor);
  response.items.reserve((*items)->size());
  // Each item gets the pointer for "items" extended by its index, and that pointer is handed to
  // the note reader along with the item.
  const std::string items_pointer = orvane::json::child_pointer("", "items");
  for (std::size_t i = 0; i < (*items)->size(); ++i) {
    auto note = model::note_from_json(
        *doc, (**items)[i], orvane::json::child_pointer(items_pointer, std::to_string(i)));
    if (!note) return std::unexpected(note.error());
    response.items.push_back(std::move(*note));
  }
  return response;
}

}  // namespace quillet::remote
