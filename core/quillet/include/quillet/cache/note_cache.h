#pragma once
// The notes table of the local store: the only code that knows its SQL.
//
// Stateless free functions over the store's connection; the caller holds the
// store's lock around each call. Every failure, including a row whose values
// cannot be read into a Note, is CacheError::Sqlite, and lists are returned
// whole or not at all.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvane/sqlite/cache_db.h"
#include "quillet/model/note.h"

namespace quillet::cache {

using model::Note;
using orvane::sqlite::CacheDb;
using orvane::sqlite::CacheResult;
using orvane::sqlite::Connection;

// Creates the notes table when it does not exist yet. Safe at every start.
CacheResult<void> init_table(CacheDb& db);

// The notes of `user_id`, newest `updated_at` first (text order; ties in no
// particular order). Trashed notes only with `include_trashed`; only pinned
// ones with `pinned_only`.
CacheResult<std::vector<Note>> list_notes(Connection& conn, std::string_view user_id,
                                          bool include_trashed, bool pinned_only);

// Notes of every user whose id matches `prefix` with SQL LIKE: ASCII case is
// ignored, and "%" and "_" in the prefix act as wildcards. No particular order.
CacheResult<std::vector<Note>> find_by_prefix(Connection& conn, std::string_view prefix);

// Every dirty note of every user, trashed ones included.
CacheResult<std::vector<Note>> get_dirty_notes(Connection& conn);

// The number of active (not trashed) notes of `user_id`.
CacheResult<std::uint64_t> count(Connection& conn, std::string_view user_id);

// Removes the note; an unknown id is not an error.
CacheResult<void> delete_note(Connection& conn, std::string_view id);

// Inserts the note, or replaces every column of the row with the same id; the
// row's dirty flag becomes `dirty`.
CacheResult<void> upsert(Connection& conn, const Note& note, bool dirty);

// Whether the row with exactly this id is marked dirty (false when there is
// no such row).
CacheResult<bool> is_dirty(Connection& conn, std::string_view id);

// The note with exactly this id, or nothing.
CacheResult<std::optional<Note>> get_by_id(Connection& conn, std::string_view id);

}  // namespace quillet::cache
