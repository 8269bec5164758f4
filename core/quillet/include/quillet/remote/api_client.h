#pragma once
// The client of the notes server's routes: list (paged), create and update.
//
// It holds no credentials: each call is given the current access token, sent
// as "Authorization: Bearer {token}". Calls block the calling thread until the
// answer is read; an `ApiClient` may be used from several threads at once.
//
// Answers: a 2xx body is decoded (an undecodable one is `ApiError::Http`);
// any other status gives `ApiError::Api` with the body's JSON "error" string,
// or with the operation's default message ("Unknown error", "Create failed",
// "Update failed") when the body has none.
//
// Usage:
//   auto api = ApiClient::create("https://notes.example.org/");
//   auto notes = api->fetch_all_notes(token);
//   if (!notes) log(notes.error().to_string());

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/http/client.h"
#include "quillet/model/note.h"
#include "quillet/remote/api_error.h"

namespace quillet::remote {

class ApiClient {
 public:
  // Builds an HTTP client with the production settings. Fails only if the
  // HTTP client cannot be built, which takes no outside input.
  static std::expected<ApiClient, orvane::http::Error> create(std::string_view base_url);

  // Uses `http`, for instance one shared with other clients of the same server.
  // Every trailing "/" of `base_url` is dropped; nothing else is checked, and a
  // path prefix stays in front of every route. An unusable base URL shows up
  // as `ApiError::Http` on each request.
  ApiClient(std::string_view base_url, orvane::http::Client http);

  // Every note the server lists for the token's user, all pages in the order
  // received (GET /api/notes?limit=200, then &cursor=… while the server sends
  // a non-empty "nextCursor"). The first failing page fails the whole call.
  // A cursor the server already sent in this call stops the loop with
  // `ApiError::Api` of status `ApiError::kClientDetected`.
  std::expected<std::vector<model::Note>, ApiError> fetch_all_notes(std::string_view token) const;

  // POST /api/notes; the note as the server stored it.
  std::expected<model::Note, ApiError> create_note(std::string_view token,
                                                   const model::CreateNoteInput& input) const;

  // PATCH /api/notes/{id} with the input's id as one percent-encoded path
  // segment; the note as the server stored it.
  std::expected<model::Note, ApiError> update_note(std::string_view token,
                                                   const model::UpdateNoteInput& input) const;

  const std::string& base_url() const { return base_url_; }

 private:
  std::string base_url_;
  orvane::http::Client http_;
};

// Percent-encodes every byte of `text` outside A–Z a–z 0–9 "-" "." "_" "~"
// (uppercase hex), e.g. "a+b:c d" → "a%2Bb%3Ac%20d", "x&y=#" → "x%26y%3D%23".
std::string urlencoding(std::string_view text);

}  // namespace quillet::remote
