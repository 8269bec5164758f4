#pragma once
// The note entity and the small pure operations on it.
//
// A note is a plain-text title and body owned by one account. Ids are random
// version-4 UUIDs in canonical lower-case form; time stamps are RFC 3339 texts
// in UTC ("+00:00") that the core stores and compares as text, never parses.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::model {

struct Note {
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string content{};
  bool is_pinned = false;
  std::optional<std::string> trashed_at{};  // absent: the note is active
  std::string created_at{};
  std::string updated_at{};
  std::string owner{};  // "{user_id}::quillet-cli" for notes made here; may be empty

  // A fresh local note: new id, both stamps set to the same current time,
  // not pinned, not trashed, owner "{user_id}::quillet-cli".
  static Note create(std::string_view user_id, std::string_view title, std::string_view content);

  // The first line of `content` (a CR before its LF dropped), cut to at most
  // `max_len` bytes with "..." at the end when longer. The cut never splits a
  // UTF-8 character: it moves back to the previous character boundary.
  std::string preview(std::size_t max_len) const;

  // The first 8 bytes of `id`, or the whole id when shorter.
  std::string_view short_id() const;

  // Whether the full-Unicode lower-cased `query` occurs in the lower-cased
  // title or content. The empty query matches every note.
  bool matches_search(std::string_view query) const;

  friend bool operator==(const Note&, const Note&) = default;
};

// The body that creates a note on the server.
struct CreateNoteInput {
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string content{};
  bool is_pinned = false;

  static CreateNoteInput from(const Note& note);
};

// The body that updates a note on the server; absent members are left out.
struct UpdateNoteInput {
  std::string id{};
  std::optional<std::string> title{};
  std::optional<std::string> content{};
  std::optional<bool> is_pinned{};
  std::optional<std::string> trashed_at{};
};

// A note as the front end receives it.
struct NoteRecord {
  std::string id{};
  std::string title{};
  std::string content{};
  bool is_pinned = false;
  std::optional<std::string> trashed_at{};
  std::string created_at{};
  std::string updated_at{};

  // Moves the shown fields out of `note`; `user_id` and `owner` are dropped.
  static NoteRecord from(Note&& note);

  // The same rule as Note::matches_search.
  bool matches_search(std::string_view query) const;

  friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
};

// Whether the lower-cased `title` or `content` contains `lowered_query`, a
// query already lower-cased with the full mapping (so that a search over many
// notes lower-cases its query once).
bool matches_lowered_query(std::string_view title, std::string_view content,
                           std::string_view lowered_query);

}  // namespace quillet::model
