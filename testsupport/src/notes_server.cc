/*
 * Fakes the notes REST endpoints on a test HttpServer and keeps the notes in memory, so tests can
 * seed, inspect and remove them directly while client code talks HTTP. The constructor registers
 * GET, POST and PATCH handlers that each forward to one shared State. Each handler first turns the
 * bearer token into a user through the TokenCheck, then takes the mutex to read or change the note
 * list. The direct methods put, get, all and remove take the same mutex, so test threads and
 * server threads see one consistent list, and set_page_size overrides the client's limit for
 * paging tests.
 */
#include "testsupport/notes_server.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "orvane/platform/timestamp.h"
#include "quillet/model/note_json.h"

namespace testsupport {
namespace {

using Json = nlohmann::ordered_json;
using quillet::model::Note;

// Clients parse these field names; a note without trashedAt sends it as JSON null rather than
// leaving it out.
Json to_json(const Note& note) {
  Json json = {{"id", note.id},
               {"userId", note.user_id},
               {"title", note.title},
               {"content", note.content},
               {"isPinned", note.is_pinned},
               {"trashedAt", note.trashed_at ? Json(*note.trashed_at) : Json(nullptr)},
               {"createdAt", note.created_at},
               {"updatedAt", note.updated_at},
               {"owner", note.owner}};
  return json;
}

ScriptedResponse answer(int status, const Json& body) {
  return ScriptedResponse{.status = status, .body = body.dump()};
}

ScriptedResponse error(int status, std::string_view message) {
  return answer(status, Json{{"error", message}});
}

// Returns the text after the seven-character "Bearer " prefix, so "Bearer abc" yields "abc"; a
// missing header or any other scheme yields nullopt, which the handlers turn into 401.
std::optional<std::string> bearer(const RecordedRequest& request) {
  auto header = request.header("Authorization");
  if (!header || !header->starts_with("Bearer ")) return std::nullopt;
  return header->substr(7);
}

}  // namespace

struct NotesServer::State {
  mutable std::mutex mutex;
  TokenCheck check;
  std::vector<Note> notes;  // server order
  // Zero means the request's limit parameter decides, with 200 when it is absent; any other value
  // forces that page size whatever the client asks.
  std::size_t page_size = 0;

  std::vector<Note>::iterator find(std::string_view id) {
    return std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
  }

  // The token check runs before any handler takes the mutex, so the check is never called while
  // the lock is held.
  std::optional<std::string> user_of(const RecordedRequest& request) {
    auto token = bearer(request);
    if (!token) return std::nullopt;
    return check(*token);
  }

  ScriptedResponse list(const RecordedRequest& request) {
    auto user = user_of(request);
    if (!user) return error(401, "Unauthorized");
    std::lock_guard lock(mutex);
    std::size_t size = page_size;
    if (size == 0) size = std::stoul(request.param("limit").value_or("200"));
    std::size_t start = std::stoul(request.param("cursor").value_or("0"));

    // Paging counts only the caller's notes, so cursors index this filtered list: with limit 2 and
    // five such notes, cursor 0 returns notes 0 and 1 with nextCursor "2", and cursor 4 returns
    // note 4 with no nextCursor.
    std::vector<const Note*> mine;
    for (const Note& note : notes) {
      if (note.user_id == *user) mine.push_back(&note);
    }
    Json items = Json::array();
    for (std::size_t i = start; i < mine.size() && i < start + size; ++i) {
      items.push_back(to_json(*mine[i]));
    }
    Json body = {{"items", items}};
    if (start + size < mine.size()) body["nextCursor"] = std::to_string(start + size);
    return answer(200, body);
  }

  ScriptedResponse create(const RecordedRequest& request) {
    auto user = user_of(request);
    if (!user) return error(401, "Unauthorized");
    // Parsing without exceptions turns bad JSON into a discarded value, which fails is_object and
    // becomes a 400.
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body["id"].is_string() || !body["title"].is_string() ||
        !body["content"].is_string() || !body["isPinned"].is_boolean()) {
      return error(400, "Malformed note");
    }
    std::lock_guard lock(mutex);
    // Ids are checked across all users, so reusing another user's id also gets 409.
    if (find(body["id"].get<std::string>()) != notes.end()) return error(409, "Note exists");
    std::string now = orvane::platform::now_rfc3339();
    // The server stamps both timestamps with the same instant and leaves owner empty; any
    // timestamps in the request body are ignored.
    Note note{body["id"],
              *user,
              body["title"],
              body["content"],
              body["isPinned"].get<bool>(),
              std::nullopt,
              now,
              now,
              ""};
    notes.push_back(note);
    return answer(201, to_json(note));
  }

  ScriptedResponse update(const RecordedRequest& request) {
    auto user = user_of(request);
    if (!user) return error(401, "Unauthorized");
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return error(400, "Malformed note");
    std::lock_guard lock(mutex);
    // The route matched on the prefix, so the id is the rest of the path: "/api/notes/n1" gives
    // "n1".
    const std::string id = request.path.substr(std::string_view("/api/notes/").size());
    auto note = find(id);
    // Another user's note answers 404 exactly as a missing id does.
    if (note == notes.end() || note->user_id != *user) return error(404, "Not found");
    // Absent fields and fields of the wrong type leave the stored value unchanged.
    if (body.contains("title") && body["title"].is_string()) note->title = body["title"];
    if (body.contains("content") && body["content"].is_string()) note->content = body["content"];
    if (body.contains("isPinned") && body["isPinned"].is_boolean()) {
      note->is_pinned = body["isPinned"];
    }
    // Unlike the other fields, trashedAt is cleared whenever the body lacks a string value for it,
    // so a PATCH that should keep a note trashed must send trashedAt again.
    if (body.contains("trashedAt") && body["trashedAt"].is_string()) {
      note->trashed_at = body["trashedAt"].get<std::string>();
    } else {
      note->trashed_at.reset();
    }
    note->updated_at = orvane::platform::now_rfc3339();
    return answer(200, to_json(*note));
  }
};

NotesServer::NotesServer(HttpServer& http, TokenCheck check) : state_(std::make_shared<State>()) {
  state_->check = std::move(check);
  // Each route captures its own copy of the shared pointer, so State lives as long as any
  // registered handler, even after this object is destroyed.
  auto state = state_;
  http.route("GET", "/api/notes", [state](const RecordedRequest& r) { return state->list(r); });
  http.route("POST", "/api/notes", [state](const RecordedRequest& r) { return state->create(r); });
  http.route_prefix("PATCH", "/api/notes/",
                    [state](const RecordedRequest& r) { return state->update(r); });
}

NotesServer::~NotesServer() = default;

void NotesServer::set_page_size(std::size_t size) {
  std::lock_guard lock(state_->mutex);
  state_->page_size = size;
}

// A note with the same id is replaced in place and keeps its position in server order; otherwise
// the note is appended.
void NotesServer::put(const Note& note) {
  std::lock_guard lock(state_->mutex);
  if (auto existing = state_->find(note.id); existing != state_->notes.end()) {
    *existing = note;
  } else {
    state_->notes.push_back(note);
  }
}

std::optional<Note> NotesServer::get(std::string_view id) const {
  std::lock_guard lock(state_->mutex);
  auto note = state_->find(id);
  if (note == state_->notes.end()) return std::nullopt;
  return *note;
}

std::vector<Note> NotesServer::all() const {
  std::lock_guard lock(state_->mutex);
  return state_->notes;
}

void NotesServer::remove(std::string_view id) {
  std::lock_guard lock(state_->mutex);
  if (auto note = state_->find(id); note != state_->notes.end()) state_->notes.erase(note);
}

}  // namespace testsupport
