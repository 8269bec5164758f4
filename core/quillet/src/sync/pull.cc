#include <unordered_set>

#include "orvane/sqlite/transaction.h"
#include "quillet/cache/note_cache.h"
#include "quillet/sync/sync_engine.h"

namespace quillet::sync {
namespace {

using model::Note;
using orvane::sqlite::CacheError;

// Whether `remote` was changed after `local`: plain byte order of the RFC 3339
// texts, which the whole system writes in one form.
bool is_newer(const Note& remote, const Note& local) {
  return remote.updated_at > local.updated_at;
}

// The local version of a note about to be overwritten by a newer server copy,
// kept as a new note of its own.
Note conflicted_copy(const Note& local) {
  std::string title =
      local.title.empty() ? std::string("Conflicted copy") : local.title + " (conflicted copy)";
  return Note::create(local.user_id, title, local.content);
}

std::unexpected<SyncFailure> fail(const CacheError& error) {
  return std::unexpected(SyncFailure::from(error));
}

// Reconciles one server note with the store.
std::expected<void, CacheError> reconcile(orvane::sqlite::Connection& conn, const Note& remote,
                                          SyncResult& result) {
  auto local = cache::get_by_id(conn, remote.id);
  if (!local) return std::unexpected(local.error());
  if (*local) {
    auto dirty = cache::is_dirty(conn, remote.id);
    if (!dirty) return std::unexpected(dirty.error());
    if (*dirty) {
      ++result.conflicts;
      if (!is_newer(remote, **local)) return {};  // the push phase sends the local change
      if ((*local)->title != remote.title || (*local)->content != remote.content) {
        if (auto kept = cache::upsert(conn, conflicted_copy(**local), true); !kept) {
          return std::unexpected(kept.error());
        }
      }
    }
  }
  if (auto stored = cache::upsert(conn, remote, false); !stored) {
    return std::unexpected(stored.error());
  }
  ++result.pulled;
  return {};
}

// Deletes the user's clean local notes that the server no longer lists.
std::expected<void, CacheError> delete_vanished(orvane::sqlite::CacheDb& db,
                                                const std::vector<Note>& remote_notes,
                                                std::string_view user_id) {
  auto& conn = db.connection();
  auto local_notes = cache::list_notes(conn, user_id, true, false);
  if (!local_notes) return std::unexpected(local_notes.error());
  std::unordered_set<std::string_view> on_server;
  for (const Note& note : remote_notes) on_server.insert(note.id);
  auto dirty_ids = db.get_dirty_ids("notes");
  if (!dirty_ids) return std::unexpected(dirty_ids.error());
  std::unordered_set<std::string_view> dirty(dirty_ids->begin(), dirty_ids->end());

  for (const Note& note : *local_notes) {
    if (on_server.contains(note.id) || dirty.contains(note.id)) continue;
    if (auto deleted = cache::delete_note(conn, note.id); !deleted) {
      return std::unexpected(deleted.error());
    }
  }
  return {};
}

}  // namespace

SyncOutcome pull(orvane::sqlite::CacheDb& db, const remote::ApiClient& api, std::string_view token,
                 std::string_view user_id) {
  auto remote_notes = api.fetch_all_notes(token);
  if (!remote_notes) return std::unexpected(SyncFailure::from(remote_notes.error()));

  // One commit for all writes instead of one per note; what was written stays
  // committed when the phase stops early.
  auto transaction = orvane::sqlite::KeepingTransaction::begin(db.connection());
  if (!transaction) return fail(CacheError::sqlite(transaction.error()));

  SyncResult result;
  for (const Note& remote : *remote_notes) {
    if (auto done = reconcile(db.connection(), remote, result); !done) return fail(done.error());
  }
  if (auto done = delete_vanished(db, *remote_notes, user_id); !done) return fail(done.error());
  if (auto committed = transaction->commit(); !committed) {
    return fail(CacheError::sqlite(committed.error()));
  }
  return result;
}

}  // namespace quillet::sync
