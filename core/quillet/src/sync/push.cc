#include <fmt/format.h>

#include "quillet/cache/note_cache.h"
#include "quillet/sync/sync_engine.h"

namespace quillet::sync {
namespace {

using model::Note;

model::UpdateNoteInput full_update(const Note& note) {
  return model::UpdateNoteInput{note.id, note.title, note.content, note.is_pinned, note.trashed_at};
}

std::string push_error(const Note& note, const remote::ApiError& error) {
  return fmt::format("Failed to push {}: {}", note.short_id(), error.to_string());
}

// Sends one dirty note: the server's copy on success, or the error to report.
std::expected<Note, remote::ApiError> send(const remote::ApiClient& api, std::string_view token,
                                           const Note& note) {
  auto updated = api.update_note(token, full_update(note));
  if (updated) return updated;

  // The server does not know the note (or refused the update): create it.
  auto created = api.create_note(token, model::CreateNoteInput::from(note));
  if (!created || !note.trashed_at) return created;
  // A creation carries no trash time; send it now that the server holds the note.
  return api.update_note(token, full_update(note));
}

}  // namespace

SyncOutcome push(orvane::sqlite::CacheDb& db, const remote::ApiClient& api, std::string_view token,
                 std::string_view user_id) {
  auto& conn = db.connection();
  auto dirty = cache::get_dirty_notes(conn);
  if (!dirty) return std::unexpected(SyncFailure::from(dirty.error()));

  SyncResult result;
  for (const Note& note : *dirty) {
    // Another account's unsent notes wait for their owner to sign in.
    if (note.user_id != user_id) continue;
    auto stored_copy = send(api, token, note);
    if (!stored_copy) {
      result.errors.push_back(push_error(note, stored_copy.error()));
      continue;
    }
    if (auto stored = cache::upsert(conn, *stored_copy, false); !stored) {
      return std::unexpected(SyncFailure::from(stored.error()));
    }
    ++result.pushed;
  }
  return result;
}

SyncOutcome sync_all(orvane::sqlite::CacheDb& db, const remote::ApiClient& api,
                     std::string_view token, std::string_view user_id) {
  auto pulled = pull(db, api, token, user_id);
  if (!pulled) return pulled;
  auto pushed = push(db, api, token, user_id);
  if (!pushed) return pushed;

  SyncResult result = std::move(*pulled);
  result.errors.insert(result.errors.end(), std::make_move_iterator(pushed->errors.begin()),
                       std::make_move_iterator(pushed->errors.end()));
  result.pushed = pushed->pushed;
  result.conflicts += pushed->conflicts;
  return result;
}

}  // namespace quillet::sync
