/*
 * Wraps an account manager, a local SQLite note cache, an HTTP API client and a runtime into one
 * client object, and turns each of their errors into a QuilletError kind. Every method takes the
 * lock of `auth_` or `db_` through `with_lock` and runs asynchronous work synchronously with
 * `runtime_->block_on`, so each call finishes before it returns. Note edits share one path:
 * `change_note` loads a note by exact id, applies a change and writes it back, all under a single
 * cache lock. `sync` takes the account lock only long enough to copy out a fresh token and user
 * id, and then holds the cache lock for the whole exchange with the server.
 */
#include "quillet_ffi/quillet_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "orvane/platform/timestamp.h"
#include "orvane/platform/unicode.h"
#include "quillet/cache/note_cache.h"
#include "quillet/sync/sync_engine.h"

#ifndef QUILLET_DEFAULT_SERVER_URL
#error "QUILLET_DEFAULT_SERVER_URL must be set by the build"
#endif

namespace quillet::ffi {
namespace {

using model::Note;
using orvane::auth::AuthManager;
using orvane::sqlite::CacheDb;
using orvane::sqlite::CacheError;

// Keeps the cache error's full display text as the message of a DatabaseError.
QuilletError database(const CacheError& error) { return QuilletError::database(error.to_string()); }

// The environment variable overrides the build's default only when it is set and its bytes are
// valid UTF-8; any other value is ignored rather than reported.
std::string server_url_from_environment() {
  const char* value = std::getenv("ZEPHRA_SERVER_URL");
  if (value != nullptr && orvane::platform::is_valid_utf8(value)) return value;
  return std::string(default_server_url());
}

// An empty folder lets `CacheDb::open` choose the store's location. Otherwise the folder is
// created first, and `notes.db` is opened inside it. The two paths keep different error texts:
// `to_string()` on one and `detail` on the other.
ClientResult<CacheDb> open_store(std::string_view data_dir) {
  if (data_dir.empty()) {
    auto db = CacheDb::open("quillet", "notes.db");
    if (!db) return std::unexpected(database(db.error()));
    return std::move(*db);
  }
  const std::filesystem::path dir(data_dir);
  if (auto made = orvane::sqlite::create_store_dir(dir); !made) {
    return std::unexpected(QuilletError::database(made.error().message()));
  }
  auto db = CacheDb::open_file(dir / "notes.db");
  if (!db) return std::unexpected(QuilletError::database(db.error().detail));
  return std::move(*db);
}

// Each Note is moved into its record, and the vector is reserved up front so it is filled without
// reallocating.
std::vector<NoteRecord> to_records(std::vector<Note> notes) {
  std::vector<NoteRecord> records;
  records.reserve(notes.size());
  for (Note& note : notes) records.push_back(NoteRecord::from(std::move(note)));
  return records;
}

// An account manager's error becomes AuthFailed carrying its display text.
template <typename T>
ClientResult<T> auth_failed_on_error(orvane::auth::AuthResult<T> result) {
  // A void result has no value to move, so `if constexpr` picks the empty success for it and the
  // moved value for every other T.
  if (!result) return std::unexpected(QuilletError::auth_failed(result.error().to_string()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A missing note is reported as a DatabaseError whose message names the id, not as a separate
// kind, so callers can only tell it apart by its text.
QuilletError not_found(std::string_view id) {
  return QuilletError::database(fmt::format("Note not found: {}", id));
}

}  // namespace

// The `#error` above guarantees this macro exists, so a build without a server URL fails at
// compile time rather than at run time.
std::string_view default_server_url() { return QUILLET_DEFAULT_SERVER_URL; }

QuilletClient::QuilletClient(AuthManager auth, CacheDb db, remote::ApiClient api,
                             std::unique_ptr<orvane::runtime::Runtime> runtime)
    : api_(std::move(api)),
      db_(std::move(db)),
      auth_(std::move(auth)),
      runtime_(std::move(runtime)) {}

QuilletClient::~QuilletClient() = default;

// The steps run in order because each one needs the one before it: the runtime drives the account
// manager's creation, and the server URL feeds both the account manager and the API client. A
// runtime that cannot start becomes a DatabaseError carrying the system error's message. A failure
// to build the API client is thrown as `std::runtime_error` instead of being returned.
ClientResult<std::shared_ptr<QuilletClient>> QuilletClient::create(std::string_view data_dir) {
  std::unique_ptr<orvane::runtime::Runtime> runtime;
  try {
    runtime = std::make_unique<orvane::runtime::Runtime>();
  } catch (const std::system_error& error) {
    return std::unexpected(QuilletError::database(error.code().message()));
  }

  const std::string server_url = server_url_from_environment();
  std::optional<std::filesystem::path> override_dir;
  // An empty data folder stays `std::nullopt`, which leaves the account manager with its own
  // default location.
  if (!data_dir.empty()) override_dir = std::filesystem::path(data_dir);

  auto auth = runtime->block_on([&] { return AuthManager::create(server_url, override_dir); });
  if (!auth) return std::unexpected(QuilletError::auth_failed(auth.error().to_string()));

  auto db = open_store(data_dir);
  if (!db) return std::unexpected(db.error());
  // The notes table is set up before the client exists, so every note method can assume that the
  // table is present.
  if (auto table = cache::init_table(*db); !table) return std::unexpected(database(table.error()));

  auto api = remote::ApiClient::create(server_url);
  if (!api) throw std::runtime_error("Failed to build HTTP client: " + api.error().message);

  return std::shared_ptr<QuilletClient>(
      new QuilletClient(std::move(*auth), std::move(*db), std::move(*api), std::move(runtime)));
}

// The clock is swapped under the account lock, so no account call can run halfway through the
// change.
void QuilletClient::set_clock_for_testing(orvane::auth::UnixClock clock) {
  auth_.with_lock([&](AuthManager& auth) { auth.set_clock(std::move(clock)); });
}

// ---- session ---------------------------------------------------------------

ClientResult<std::string> QuilletClient::signed_in_user() {
  // Any failure to read the user id becomes NotAuthenticated and its detail is dropped.
  // `current_user_id()` below reports the same failure as AuthFailed with its text.
  auto user = auth_.with_lock([](AuthManager& auth) { return auth.current_user_id(); });
  if (!user) return std::unexpected(QuilletError::not_authenticated());
  return std::move(*user);
}

ClientResult<std::string> QuilletClient::current_email() {
  return auth_failed_on_error(
      auth_.with_lock([](AuthManager& auth) { return auth.current_email(); }));
}

ClientResult<std::string> QuilletClient::current_user_id() {
  return auth_failed_on_error(
      auth_.with_lock([](AuthManager& auth) { return auth.current_user_id(); }));
}

bool QuilletClient::is_authenticated() {
  return auth_.with_lock([](AuthManager& auth) { return auth.is_authenticated(); });
}

ClientResult<void> QuilletClient::logout() {
  return auth_failed_on_error(auth_.with_lock([](AuthManager& auth) { return auth.logout(); }));
}

// `block_on` runs inside the account lock, so no other account call can interleave while the
// request to the server is under way.
ClientResult<void> QuilletClient::register_account(std::string_view email,
                                                   std::string_view password) {
  auto user_id = auth_failed_on_error(auth_.with_lock([&](AuthManager& auth) {
    return runtime_->block_on([&] { return auth.register_account(email, password, std::nullopt); });
  }));
  if (!user_id) return std::unexpected(user_id.error());
  return {};  // the server's user id is not needed: signing up does not sign in
}

ClientResult<void> QuilletClient::login(std::string_view email, std::string_view password) {
  return auth_failed_on_error(auth_.with_lock([&](AuthManager& auth) {
    return runtime_->block_on([&] { return auth.login(email, password); });
  }));
}

// ---- local notes -----------------------------------------------------------

ClientResult<std::vector<NoteRecord>> QuilletClient::list_for_user(bool include_trashed,
                                                                   bool pinned_only) {
  // Every listing needs a signed-in user and only returns that user's notes. The two flags are
  // passed straight to the cache query.
  auto user = signed_in_user();
  if (!user) return std::unexpected(user.error());
  auto notes = db_.with_lock([&](CacheDb& db) {
    return cache::list_notes(db.connection(), *user, include_trashed, pinned_only);
  });
  if (!notes) return std::unexpected(database(notes.error()));
  return to_records(std::move(*notes));
}

ClientResult<std::vector<NoteRecord>> QuilletClient::list_notes() {
  return list_for_user(false, false);
}

ClientResult<std::vector<NoteRecord>> QuilletClient::list_pinned_notes() {
  return list_for_user(false, true);
}

// The query with trashed notes included also returns live ones, so those without `trashed_at` are
// removed here. For example, three notes of which one is trashed leave a list of one.
ClientResult<std::vector<NoteRecord>> QuilletClient::list_trashed_notes() {
  auto all = list_for_user(true, false);
  if (!all) return all;
  std::erase_if(*all, [](const NoteRecord& note) { return !note.trashed_at.has_value(); });
  return all;
}

// Like the listings, the count fails with NotAuthenticated when nobody is signed in, and only that
// user's notes are counted.
ClientResult<std::uint32_t> QuilletClient::note_count() {
  auto user = signed_in_user();
  if (!user) return std::unexpected(user.error());
  auto count = db_.with_lock([&](CacheDb& db) { return cache::count(db.connection(), *user); });
  if (!count) return std::unexpected(database(count.error()));
  return static_cast<std::uint32_t>(*count);
}

// Only untrashed notes are searched. The query is lowered once with full Unicode case mapping, and
// each note's title and content are tested against it.
ClientResult<std::vector<NoteRecord>> QuilletClient::search_notes(std::string_view query) {
  auto notes = list_notes();
  if (!notes) return notes;
  const std::string needle = orvane::platform::to_lower_full(query);
  std::erase_if(*notes, [&](const NoteRecord& note) {
    return !model::matches_lowered_query(note.title, note.content, needle);
  });
  return notes;
}

// The record is built from the note as it was created here, not read back from the cache after the
// write.
ClientResult<NoteRecord> QuilletClient::create_note(std::string_view title,
                                                    std::string_view content) {
  auto user = signed_in_user();
  if (!user) return std::unexpected(user.error());
  Note note = Note::create(*user, title, content);
  auto stored =
      db_.with_lock([&](CacheDb& db) { return cache::upsert(db.connection(), note, true); });
  if (!stored) return std::unexpected(database(stored.error()));
  return NoteRecord::from(std::move(note));
}

// An exact id wins. Only when none matches is the text tried as a prefix: no match gives "Note not
// found", one match returns that note, and, for example, two matches give "Ambiguous ID prefix
// '0f8f' matches 2 notes". Both lookups run under one lock, so a note cannot be added between
// them.
ClientResult<NoteRecord> QuilletClient::get_note(std::string_view id) {
  return db_.with_lock([&](CacheDb& db) -> ClientResult<NoteRecord> {
    auto exact = cache::get_by_id(db.connection(), id);
    if (!exact) return std::unexpected(database(exact.error()));
    if (*exact) return NoteRecord::from(std::move(**exact));

    auto matches = cache::find_by_prefix(db.connection(), id);
    if (!matches) return std::unexpected(database(matches.error()));
    if (matches->empty()) return std::unexpected(not_found(id));
    if (matches->size() > 1) {
      return std::unexpected(QuilletError::database(
          fmt::format("Ambiguous ID prefix '{}' matches {} notes", id, matches->size())));
    }
    return NoteRecord::from(std::move(matches->front()));
  });
}

// Unlike `get_note`, this looks up the exact id only, so a prefix gives "Note not found". Loading,
// changing and storing all happen under one cache lock, so two changes to the same note cannot
// overwrite each other's fields. The changed note is returned.
template <typename Change>
ClientResult<Note> QuilletClient::change_note(std::string_view id, Change change) {
  return db_.with_lock([&](CacheDb& db) -> ClientResult<Note> {
    auto found = cache::get_by_id(db.connection(), id);
    if (!found) return std::unexpected(database(found.error()));
    if (!*found) return std::unexpected(not_found(id));
    Note note = std::move(**found);
    change(note);
    if (auto stored = cache::upsert(db.connection(), note, true); !stored) {
      return std::unexpected(database(stored.error()));
    }
    return note;
  });
}

ClientResult<NoteRecord> QuilletClient::update_note(std::string_view id, std::string_view title,
                                                    std::string_view content) {
  auto note = change_note(id, [&](Note& n) {
    n.title = std::string(title);
    n.content = std::string(content);
    n.updated_at = orvane::platform::now_rfc3339();
  });
  if (!note) return std::unexpected(note.error());
  return NoteRecord::from(std::move(*note));
}

// `updated_at` is set even when the pin state already equals `pinned`.
ClientResult<void> QuilletClient::pin_note(std::string_view id, bool pinned) {
  auto note = change_note(id, [&](Note& n) {
    n.is_pinned = pinned;
    n.updated_at = orvane::platform::now_rfc3339();
  });
  if (!note) return std::unexpected(note.error());
  return {};
}

ClientResult<void> QuilletClient::trash_note(std::string_view id) {
  auto note = change_note(id, [](Note& n) {
    n.trashed_at = orvane::platform::now_rfc3339();
    n.updated_at = orvane::platform::now_rfc3339();
  });
  if (!note) return std::unexpected(note.error());
  return {};
}

ClientResult<void> QuilletClient::restore_note(std::string_view id) {
  auto note = change_note(id, [](Note& n) {
    n.trashed_at.reset();
    n.updated_at = orvane::platform::now_rfc3339();
  });
  if (!note) return std::unexpected(note.error());
  return {};
}

// The id goes straight to the cache: there is no prefix lookup and no check that a user is signed
// in.
ClientResult<void> QuilletClient::delete_note(std::string_view id) {
  auto deleted =
      db_.with_lock([&](CacheDb& db) { return cache::delete_note(db.connection(), id); });
  if (!deleted) return std::unexpected(database(deleted.error()));
  return {};
}

// ---- sync ------------------------------------------------------------------

ClientResult<SyncResultRecord> QuilletClient::sync() {
  // The token and user id are copied out, so the account lock is released before the cache lock is
  // taken; the two locks are never held together here.
  struct Session {
    std::string token;
    std::string user_id;
  };
  auto session = auth_.with_lock([&](AuthManager& auth) -> ClientResult<Session> {
    // The token may be refreshed over the network, which runs inside the account lock so
    // concurrent refreshes cannot race.
    auto token = runtime_->block_on([&] { return auth.ensure_fresh_token(); });
    if (!token) return std::unexpected(QuilletError::auth_failed(token.error().to_string()));
    auto user = auth.current_user_id();
    if (!user) return std::unexpected(QuilletError::not_authenticated());
    return Session{std::move(*token), std::move(*user)};
  });
  if (!session) return std::unexpected(session.error());

  // The cache stays locked for the whole sync, so local note edits wait until it ends.
  auto outcome = db_.with_lock([&](CacheDb& db) {
    return runtime_->block_on(
        [&] { return sync::sync_all(db, api_, session->token, session->user_id); });
  });
  if (!outcome) return std::unexpected(QuilletError::sync_failed(outcome.error().to_string()));
  // The counts are narrowed to 32 bits for the record, and the error texts are moved in as they
  // are.
  return SyncResultRecord{
      static_cast<std::uint32_t>(outcome->pulled), static_cast<std::uint32_t>(outcome->pushed),
      static_cast<std::uint32_t>(outcome->conflicts), std::move(outcome->errors)};
}

}  // namespace quillet::ffi
