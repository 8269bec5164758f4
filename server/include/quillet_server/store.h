#pragma once
// The server's SQLite database ("server.db" in the data folder): accounts,
// refresh tokens (kept only as SHA-256 hashes) and notes.
//
// Notes carry `seq`, the row's insertion number. It never changes when a note
// is updated, so ordering a listing by it gives pages that neither skip nor
// repeat a note while notes are edited between page requests; new notes land
// at the end. Every statement binds its values; nothing from a request is
// ever spliced into SQL text.
//
// A Store owns one connection and must be used by one thread at a time;
// `SharedStore` adds the lock the request threads share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/sqlite/cache_db.h"

namespace quillet::server {

struct StoreError {
  std::string message;  // SQLite's message; never contains bound values
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

struct UserRow {
  std::string id{};
  std::string email{};      // as given at sign-up; the "email" claim of tokens
  std::string email_key{};  // lower-cased e-mail: unique, and the OPAQUE credential identifier
  std::optional<std::string> display_name{};
  std::string record{};  // the OPAQUE registration record, standard Base64
  std::string created_at{};
};

struct RefreshGrant {
  std::string user_id{};
  std::int64_t expires_at = 0;  // Unix seconds
};

struct NoteRow {
  std::int64_t seq = 0;  // set by insert_note
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string content{};
  bool is_pinned = false;
  std::optional<std::string> trashed_at{};
  std::string created_at{};
  std::string updated_at{};
  std::int64_t updated_ns = 0;  // `updated_at` as nanoseconds since the epoch
};

enum class Insert { kInserted, kConflict };

class Store {
 public:
  // Opens (creating when missing, owner-only) the database at `file` and
  // brings its schema up to date.
  static StoreResult<Store> open(const std::filesystem::path& file);

  // kConflict when the id or the e-mail key is taken.
  StoreResult<Insert> insert_user(const UserRow& user);
  StoreResult<std::optional<UserRow>> find_user_by_email_key(std::string_view email_key);
  StoreResult<std::optional<UserRow>> find_user(std::string_view user_id);

  StoreResult<void> add_refresh_token(std::string_view token_hash, std::string_view user_id,
                                      std::int64_t expires_at);
  // Removes the token and returns what it granted: each token works once.
  StoreResult<std::optional<RefreshGrant>> take_refresh_token(std::string_view token_hash);
  // Drops tokens that expired before `now` (Unix seconds).
  StoreResult<void> delete_expired_refresh_tokens(std::int64_t now);

  // At most `limit` notes of `user_id` with seq > `after_seq`, by seq.
  StoreResult<std::vector<NoteRow>> list_notes(std::string_view user_id, std::int64_t after_seq,
                                               int limit);
  // The note with `id`, whoever holds it.
  StoreResult<std::optional<NoteRow>> find_note(std::string_view id);
  // Inserts `note` and sets its seq; kConflict when the id exists.
  StoreResult<Insert> insert_note(NoteRow& note);
  // Replaces the editable columns and the update stamp of `note` (by id).
  StoreResult<void> update_note(const NoteRow& note);

  // The connection itself, for grouping many writes into one transaction.
  orvane::sqlite::Connection& connection() { return db_.connection(); }

 private:
  explicit Store(orvane::sqlite::CacheDb db) : db_(std::move(db)) {}
  orvane::sqlite::CacheDb db_;
};

// A Store with the lock that serialises every use of it.
class SharedStore {
 public:
  explicit SharedStore(Store store) : store_(std::move(store)) {}

  // Runs `use(store)` under the lock and returns its result.
  template <typename Use>
  auto with(Use&& use) {
    std::lock_guard lock(mutex_);
    return use(store_);
  }

 private:
  std::mutex mutex_;
  Store store_;
};

}  // namespace quillet::server
