#pragma once
// JSON forms of notes as the notes server speaks them.
//
// Writing is compact with members in a fixed order; reading a server note is
// strict: required members must be present once with the right type
// ("missing field `id`", "duplicate field `id`"), unknown members are skipped.

#include <expected>
#include <string>
#include <string_view>

#include "orvane/json/document.h"
#include "quillet/model/note.h"

namespace quillet::model {

// {"id":…,"userId":…,"title":…,"content":…,"isPinned":…}
std::string to_json(const CreateNoteInput& input);

// {"id":…} followed by "title", "content", "isPinned", "trashedAt", each only
// when present (an absent member is left out, never written as null).
std::string to_json(const UpdateNoteInput& input);

// Reads the note object `value` found at JSON pointer `pointer` of `doc`.
// "isPinned" must be a boolean; "trashedAt" may be null or missing; a missing
// "owner" reads as "". The error is the reader's message.
std::expected<Note, std::string> note_from_json(const orvane::json::Document& doc,
                                                const orvane::json::Json& value,
                                                std::string pointer);

// Parses `text` as one note object.
std::expected<Note, std::string> parse_note(std::string_view text);

}  // namespace quillet::model
