#pragma once
// One sync cycle between the local store and the notes server: `pull` (fetch
// every server note of the user and reconcile the store with it), then `push`
// (send the user's dirty notes). The functions block the calling thread on
// network requests; the caller holds the store's lock for the whole cycle.
//
// Pull, for each server note R in the order received:
//   no local copy                      -> store R clean                 pulled+1
//   local copy not dirty               -> store R clean                 pulled+1
//   local dirty, R newer               -> store R clean                 pulled+1 conflicts+1
//     (when title or content differ, the local text is first kept as a new
//      dirty note titled "… (conflicted copy)", so no typed text is lost)
//   local dirty, R not newer           -> keep local, still dirty       conflicts+1
// "Newer" is byte order of the "updatedAt" texts. Then clean local notes of
// the user that the server no longer lists are deleted. The pull's writes are
// committed together, also when the phase fails part-way.
//
// Push, for each dirty note N of the signed-in user: PATCH; if that fails,
// POST (and, for a note in the trash, PATCH once more so the trash time
// reaches the server). The server's answer is stored clean. A note refused by
// both routes stays dirty and adds "Failed to push {short id}: {error}".

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/sqlite/cache_db.h"
#include "quillet/remote/api_client.h"
#include "quillet/remote/api_error.h"

namespace quillet::sync {

struct SyncResult {
  std::vector<std::string> errors;  // one per note that could not be pushed
  std::size_t pulled = 0;
  std::size_t pushed = 0;
  std::size_t conflicts = 0;
};

// Why a phase ended early: the text of the ApiError or CacheError that ended it.
struct SyncFailure {
  std::string message;

  static SyncFailure from(const remote::ApiError& error) { return {error.to_string()}; }
  static SyncFailure from(const orvane::sqlite::CacheError& error) { return {error.to_string()}; }
  const std::string& to_string() const { return message; }
};

using SyncOutcome = std::expected<SyncResult, SyncFailure>;

SyncOutcome pull(orvane::sqlite::CacheDb& db, const remote::ApiClient& api, std::string_view token,
                 std::string_view user_id);

SyncOutcome push(orvane::sqlite::CacheDb& db, const remote::ApiClient& api, std::string_view token,
                 std::string_view user_id);

// Pull, then push unless the pull failed; errors, counts and conflicts of both
// phases combined.
SyncOutcome sync_all(orvane::sqlite::CacheDb& db, const remote::ApiClient& api,
                     std::string_view token, std::string_view user_id);

}  // namespace quillet::sync
