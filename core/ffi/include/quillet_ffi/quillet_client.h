#pragma once
// QuilletClient: the one object through which a front end uses the core.
//
// It bundles a task runtime for network work, the account manager and the
// local store (each behind its own lock) and the notes API client. Every
// operation is blocking and may be called from any thread except a worker of
// the client's own runtime. Expected failures are QuilletError values; a
// fault (an exception inside an operation, or a lock poisoned by an earlier
// fault) is thrown and must be caught by the caller (the C interface turns it
// into an unexpected-failure status).
//
// Locks: `auth` guards the account manager, `db` the store. No operation holds
// both: operations that need the user id read it under `auth`, release it,
// then take `db`. `auth` is held across sign-up, sign-in and token refresh;
// `db` across the whole sync cycle, so local edits wait for a running sync.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/auth/auth_manager.h"
#include "orvane/runtime/runtime.h"
#include "orvane/sqlite/cache_db.h"
#include "orvane/sync/poisonable_mutex.h"
#include "quillet/model/note.h"
#include "quillet/remote/api_client.h"
#include "quillet_ffi/quillet_error.h"

namespace quillet::ffi {

using model::NoteRecord;

template <typename T>
using ClientResult = std::expected<T, QuilletError>;

struct SyncResultRecord {
  std::uint32_t pulled = 0;
  std::uint32_t pushed = 0;
  std::uint32_t conflicts = 0;
  std::vector<std::string> errors{};

  friend bool operator==(const SyncResultRecord&, const SyncResultRecord&) = default;
};

// The server used when ZEPHRA_SERVER_URL is not set (a build setting).
std::string_view default_server_url();

class QuilletClient {
 public:
  // Builds a client. `data_dir` empty: "notes.db" and "auth.json" in the
  // per-user data folder of "quillet"; otherwise both live in `data_dir`,
  // created when missing. The server is ZEPHRA_SERVER_URL or the default.
  static ClientResult<std::shared_ptr<QuilletClient>> create(std::string_view data_dir);

  QuilletClient(const QuilletClient&) = delete;
  QuilletClient& operator=(const QuilletClient&) = delete;
  ~QuilletClient();

  // Local note operations (never contact the server). Those that list or
  // create need a sign-in (NotAuthenticated otherwise); those that take an id
  // work on any stored note. Missing notes: DatabaseError "Note not found: {id}".
  ClientResult<std::vector<NoteRecord>> list_notes();
  ClientResult<std::vector<NoteRecord>> list_pinned_notes();
  ClientResult<std::vector<NoteRecord>> list_trashed_notes();
  ClientResult<std::uint32_t> note_count();
  ClientResult<std::vector<NoteRecord>> search_notes(std::string_view query);
  ClientResult<NoteRecord> create_note(std::string_view title, std::string_view content);
  // By exact id, else by id prefix (any user, trashed or not); several
  // matches give "Ambiguous ID prefix '{}' matches {} notes".
  ClientResult<NoteRecord> get_note(std::string_view id);
  ClientResult<NoteRecord> update_note(std::string_view id, std::string_view title,
                                       std::string_view content);
  ClientResult<void> pin_note(std::string_view id, bool pinned);
  ClientResult<void> trash_note(std::string_view id);
  ClientResult<void> restore_note(std::string_view id);
  ClientResult<void> delete_note(std::string_view id);

  // Session operations; manager errors become AuthFailed with their text.
  ClientResult<std::string> current_email();
  ClientResult<std::string> current_user_id();
  bool is_authenticated();
  ClientResult<void> logout();

  // Sign-up (does not sign in) and sign-in, run on the runtime.
  ClientResult<void> register_account(std::string_view email, std::string_view password);
  ClientResult<void> login(std::string_view email, std::string_view password);

  // One pull-then-push cycle: the token is renewed first when it expires
  // within five minutes; the store stays locked for the whole cycle.
  ClientResult<SyncResultRecord> sync();

  // Replaces the clock of token expiry (tests).
  void set_clock_for_testing(orvane::auth::UnixClock clock);

 private:
  QuilletClient(orvane::auth::AuthManager auth, orvane::sqlite::CacheDb db, remote::ApiClient api,
                std::unique_ptr<orvane::runtime::Runtime> runtime);

  // The signed-in user's id, under the `auth` lock only.
  ClientResult<std::string> signed_in_user();
  ClientResult<std::vector<NoteRecord>> list_for_user(bool include_trashed, bool pinned_only);
  // Loads a note by exact id, lets `change` edit it, stores it dirty.
  template <typename Change>
  ClientResult<model::Note> change_note(std::string_view id, Change change);

  // Members are destroyed from the last to the first, so the release order
  // is: the runtime (no worker can touch what follows), the account manager,
  // the store connection, the API client.
  remote::ApiClient api_;
  orvane::sync::PoisonableMutex<orvane::sqlite::CacheDb> db_;
  orvane::sync::PoisonableMutex<orvane::auth::AuthManager> auth_;
  std::unique_ptr<orvane::runtime::Runtime> runtime_;
};

}  // namespace quillet::ffi
