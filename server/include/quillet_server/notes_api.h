#pragma once
// The notes routes, always for the user named by the access token:
//
//   GET   /api/notes?limit=N&cursor=C → 200 {"items": [...], "nextCursor": "..."}
//   POST  /api/notes                  → 201 the stored note; 409 when the id exists
//   PATCH /api/notes/{id}             → 200 the stored note; 404 {"error":"Not found"}
//                                        when the user holds no note with that id
//
// Listings go by insertion order; N defaults to 200 and is capped at 500;
// "nextCursor" (opaque) is left out on the last page. A PATCH replaces the
// members it carries; an absent or null "trashedAt" takes the note out of
// the trash. "createdAt" and "updatedAt" come from the server's clock in the
// client's RFC 3339 form, and "updatedAt" strictly increases with every write
// of a note, so texts of one note compare correctly byte by byte.

#include <optional>
#include <string_view>

#include "quillet_server/accounts.h"
#include "quillet_server/clock.h"
#include "quillet_server/reply.h"
#include "quillet_server/store.h"

namespace quillet::server {

inline constexpr int kDefaultPageSize = 200;
inline constexpr int kMaxPageSize = 500;

class NotesApi {
 public:
  NotesApi(SharedStore& store, Clock clock, ErrorLog log)
      : store_(store), clock_(std::move(clock)), log_(std::move(log)) {}

  Reply list(std::string_view user_id, std::optional<std::string_view> limit,
             std::optional<std::string_view> cursor);
  Reply create(std::string_view user_id, std::string_view body);
  Reply update(std::string_view user_id, std::string_view note_id, std::string_view body);

 private:
  Reply store_failure(const StoreError& error);

  SharedStore& store_;
  Clock clock_;
  ErrorLog log_;
};

}  // namespace quillet::server
