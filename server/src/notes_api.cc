/*
 * Serves a user's notes: cursor-paged listing, creation with a client-chosen id, and partial
 * updates, each answered with a JSON Reply. Every store access runs inside store_.with, and an
 * update reads, edits and writes its note within one such call. Each write sets the note's update
 * stamp through stamp(), which keeps a growing nanosecond count and formats it as RFC 3339. Page
 * cursors are Base64url of a row sequence number, and list asks the store for one row beyond the
 * page to learn whether a next cursor is needed.
 */
#include "quillet_server/notes_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "orvane/encoding/base64.h"
#include "orvane/opaque/types.h"
#include "orvane/platform/timestamp.h"
#include "quillet_server/json_body.h"
#include "quillet_server/notes_server.h"

namespace quillet::server {
namespace {

using namespace std::chrono;

constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxStampBytes = 64;

// Builds the wire form with camelCase keys in a fixed order; a note outside the trash gets
// "trashedAt": null, and "owner" is always empty.
nlohmann::ordered_json note_json(const NoteRow& note) {
  nlohmann::ordered_json json;
  json["id"] = note.id;
  json["userId"] = note.user_id;
  json["title"] = note.title;
  json["content"] = note.content;
  json["isPinned"] = note.is_pinned;
  json["trashedAt"] = note.trashed_at ? nlohmann::ordered_json(*note.trashed_at) : nullptr;
  json["createdAt"] = note.created_at;
  json["updatedAt"] = note.updated_at;
  json["owner"] = "";
  return json;
}

// Sets the note's update stamp to `now`, or to one microsecond after its
// previous stamp when the clock has not moved past that (same tick, or a
// clock set back), so that a note's "updatedAt" only ever grows.
void stamp(NoteRow& note, system_clock::time_point now) {
  // now is rounded down to whole microseconds before being counted in nanoseconds.
  const std::int64_t now_ns =
      duration_cast<nanoseconds>(floor<microseconds>(now).time_since_epoch()).count();
  // e.g. a previous stamp of 5,000,000 ns and a clock reading 4,999,000 ns give a new stamp of
  // 5,001,000 ns.
  note.updated_ns = std::max(now_ns, note.updated_ns + 1000);
  note.updated_at =
      orvane::platform::format_rfc3339(system_clock::time_point(nanoseconds(note.updated_ns)));
}

std::string encode_cursor(std::int64_t seq) {
  // e.g. sequence 42 becomes the Base64url of the two-character text "42".
  return orvane::encoding::base64url_encode(orvane::opaque::as_bytes(std::to_string(seq)));
}

std::optional<std::int64_t> decode_cursor(std::string_view cursor) {
  auto bytes = orvane::encoding::base64url_decode(cursor);
  if (!bytes || bytes->empty()) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::int64_t seq = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seq);
  // Trailing bytes, overflow or a negative value make the cursor invalid; a cursor of "0" decodes
  // to 0, the same as starting from the first page.
  if (error != std::errc() || end != text.data() + text.size() || seq < 0) return std::nullopt;
  return seq;
}

// The page size asked for: default when absent, capped at the maximum.
std::expected<int, Reply> page_size(std::optional<std::string_view> limit) {
  if (!limit) return kDefaultPageSize;
  // Only plain digits pass: "+5", " 5" and the empty string are refused before any parsing.
  const bool digits = !limit->empty() && std::all_of(limit->begin(), limit->end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
  // Overflow is not an error at this point; it is capped just below.
  if (!digits || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return std::unexpected(error_reply(400, "`limit` must be a positive integer"));
  }
  // e.g. "999999999999999999999" and any value above kMaxPageSize both become kMaxPageSize, while
  // "0" is refused.
  if (error == std::errc::result_out_of_range || value > kMaxPageSize) return kMaxPageSize;
  if (value == 0) return std::unexpected(error_reply(400, "`limit` must be a positive integer"));
  return static_cast<int>(value);
}

// The editable members a body may carry.
struct NoteFields {
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<bool> is_pinned;
  std::optional<std::string> trashed_at;  // absent and null alike: not in the trash
};

// Reads the four optional editable members: title and content must be strings of at most
// kMaxBodyBytes when present, and null is accepted only for trashedAt.
std::expected<NoteFields, Reply> read_fields(const JsonBody& body) {
  NoteFields fields;
  auto title = body.optional_string("title", kMaxBodyBytes, false);
  if (!title) return std::unexpected(title.error());
  auto content = body.optional_string("content", kMaxBodyBytes, false);
  if (!content) return std::unexpected(content.error());
  auto pinned = body.optional_bool("isPinned");
  if (!pinned) return std::unexpected(pinned.error());
  auto trashed = body.optional_string("trashedAt", kMaxStampBytes, true);
  if (!trashed) return std::unexpected(trashed.error());
  return NoteFields{std::move(*title), std::move(*content), *pinned, std::move(*trashed)};
}

Reply not_found() { return error_reply(404, "Not found"); }

}  // namespace

Reply NotesApi::store_failure(const StoreError& error) {
  log_(fmt::format("store error in notes: {}", error.message));
  return internal_error();
}

Reply NotesApi::list(std::string_view user_id, std::optional<std::string_view> limit,
                     std::optional<std::string_view> cursor) {
  auto size = page_size(limit);
  if (!size) return size.error();
  std::int64_t after = 0;
  // An empty cursor parameter counts as asking for the first page.
  if (cursor && !cursor->empty()) {
    auto seq = decode_cursor(*cursor);
    if (!seq) return error_reply(400, "`cursor` is not a cursor this server issued");
    after = *seq;
  }
  // One row more than asked tells whether another page follows.
  auto notes =
      store_.with([&](Store& store) { return store.list_notes(user_id, after, *size + 1); });
  if (!notes) return store_failure(notes.error());
  // e.g. limit 20: 21 rows back means more follow, the 21st is dropped and the cursor carries the
  // seq of the 20th.
  const bool more = static_cast<int>(notes->size()) > *size;
  if (more) notes->pop_back();

  nlohmann::ordered_json page;
  page["items"] = nlohmann::ordered_json::array();
  for (const NoteRow& note : *notes) page["items"].push_back(note_json(note));
  // The last page has no nextCursor member at all.
  if (more) page["nextCursor"] = encode_cursor(notes->back().seq);
  return json_reply(200, page);
}

Reply NotesApi::create(std::string_view user_id, std::string_view text) {
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto id = body->string("id", kMaxIdBytes);
  if (!id) return id.error();
  // The client supplies the note id, and it must be canonical lower-case: upper-case hex gives
  // 400.
  if (!is_canonical_uuid(*id)) return error_reply(400, "`id` must be a lower-case UUID");
  auto fields = read_fields(*body);
  if (!fields) return fields.error();

  NoteRow note{.id = std::move(*id),
               .user_id = std::string(user_id),  // whatever "userId" the body names
               .title = fields->title.value_or(""),
               .content = fields->content.value_or(""),
               .is_pinned = fields->is_pinned.value_or(false),
               .trashed_at = std::move(fields->trashed_at)};
  auto inserted = store_.with([&](Store& store) {
    // The stamp is taken inside with(), as in update; a new note's created and updated times are
    // equal.
    stamp(note, clock_());
    note.created_at = note.updated_at;
    return store.insert_note(note);
  });
  if (!inserted) return store_failure(inserted.error());
  // When the store reports a conflict on the id, the reply is 409 and nothing is written.
  if (*inserted == Insert::kConflict) return error_reply(409, "A note with this id exists");
  return json_reply(201, note_json(note));
}

// Applies a partial update: absent title, content or isPinned keep their stored values, but
// trashedAt is always replaced, so a body without it takes the note out of the trash.
Reply NotesApi::update(std::string_view user_id, std::string_view note_id, std::string_view text) {
  if (!is_canonical_uuid(note_id)) return error_reply(400, "The note id must be a lower-case UUID");
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto body_id = body->optional_string("id", kMaxIdBytes, true);
  if (!body_id) return body_id.error();
  // The body may repeat the path id or give it as null, but may not name a different note.
  if (*body_id && **body_id != note_id) {
    return error_reply(400, "`id` does not match the note id in the path");
  }
  auto fields = read_fields(*body);
  if (!fields) return fields.error();

  // Read, change and write under one lock so that stamps of a note only grow.
  auto updated = store_.with([&](Store& store) -> StoreResult<std::optional<NoteRow>> {
    auto found = store.find_note(note_id);
    if (!found) return std::unexpected(found.error());
    // A note owned by another user gets the same 404 as a missing one.
    if (!*found || (*found)->user_id != user_id) return std::nullopt;
    NoteRow& note = **found;
    if (fields->title) note.title = std::move(*fields->title);
    if (fields->content) note.content = std::move(*fields->content);
    if (fields->is_pinned) note.is_pinned = *fields->is_pinned;
    note.trashed_at = std::move(fields->trashed_at);
    stamp(note, clock_());
    if (auto written = store.update_note(note); !written) return std::unexpected(written.error());
    // found now holds the edited and stamped note, which becomes the reply body.
    return found;
  });
  if (!updated) return store_failure(updated.error());
  if (!*updated) return not_found();
  return json_reply(200, note_json(**updated));
}

}  // namespace quillet::server
