#pragma once
// The notes routes of a notes server, played for real on a test HttpServer
// with notes kept in memory: GET /api/notes (paged), POST /api/notes and
// PATCH /api/notes/{id}, each scoped to the bearer token's user.
//
// Usage:
//   testsupport::HttpServer http;
//   testsupport::AccountServer accounts(http);
//   testsupport::NotesServer notes(http, [&](auto token) { return accounts.user_for_token(token);
//   }); notes.put(some_note);             // a note the server already holds auto stored =
//   notes.get(id);      // what the server holds now
//
// Stamps written by the server come from its own clock in the same RFC 3339
// form as the client's. A PATCH replaces the members it carries; an absent or
// null "trashedAt" clears the trash time.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/model/note.h"
#include "testsupport/http_server.h"

namespace testsupport {

// Maps a bearer token to its user id; nothing means the token is refused (401).
using TokenCheck = std::function<std::optional<std::string>(std::string_view token)>;

class NotesServer {
 public:
  NotesServer(HttpServer& http, TokenCheck check);
  ~NotesServer();
  NotesServer(const NotesServer&) = delete;
  NotesServer& operator=(const NotesServer&) = delete;

  // Items per list page (the client's "limit" is ignored when this is set).
  void set_page_size(std::size_t size);

  // Stores `note` as it is, replacing a note with the same id.
  void put(const quillet::model::Note& note);
  std::optional<quillet::model::Note> get(std::string_view id) const;
  // Every note, in server order.
  std::vector<quillet::model::Note> all() const;
  void remove(std::string_view id);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
