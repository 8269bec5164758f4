#pragma once
// One page of the notes list route.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/model/note.h"

namespace quillet::remote {

struct ListResponse {
  // The page's notes in server order.
  std::vector<model::Note> items;
  // The cursor of the next page: absent when the server sent none or null.
  std::optional<std::string> next_cursor;

  // Reads {"items": [note, ...], "nextCursor": "..." | null}. "items" is
  // required and every element must be a valid note; "nextCursor" may be
  // absent; other members are ignored; a repeated "items" or "nextCursor"
  // is an error. The error names the first fault, e.g. "missing field `id`".
  static std::expected<ListResponse, std::string> parse(std::string_view text);
};

}  // namespace quillet::remote
