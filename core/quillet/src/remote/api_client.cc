/*
 * Talks to the notes HTTP API. Every call goes through exchange, which adds the bearer token and
 * sends the request. Transport failures become Http errors, and non-2xx answers become Api errors
 * carrying the status and the body's "error" text. fetch_all_notes follows paging cursors until
 * the server stops giving one, while create_note and update_note decode the single note in the
 * answer. A 2xx body that fails to decode is reported as an Http error. Ids and cursors are
 * percent-encoded before they enter a URL.
 */
#include "quillet/remote/api_client.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

#include "orvane/json/document.h"
#include "quillet/model/note_json.h"
#include "quillet/remote/list_response.h"

namespace quillet::remote {

namespace {

using orvane::http::Method;

constexpr std::string_view kNotesRoute = "/api/notes";

// These are the unreserved characters of RFC 3986. Every other byte is escaped by urlencoding,
// including each byte of multi-byte text.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A note id as one path segment. "." and ".." would be taken as dot segments
// and move the request to another route, so their dots are escaped too.
std::string path_segment(std::string_view id) {
  // urlencoding leaves "." unescaped, so only an id that is exactly one or two dots needs this
  // branch. An id like "a.b" passes through as it is.
  if (id == "." || id == "..") {
    std::string escaped;
    for (std::size_t i = 0; i < id.size(); ++i) escaped += "%2E";
    return escaped;
  }
  return urlencoding(id);
}

ApiError http_error(std::string message) { return ApiError{ApiError::Http{std::move(message)}}; }

ApiError decode_error(const std::string& detail) {
  return http_error("error decoding response body: " + detail);
}

// The "error" string of a failure body, if the body is a JSON object with one.
std::string failure_message(std::string_view body, std::string_view fallback) {
  // A parse failure, a non-object root, a missing "error" or a non-string one such as 42 all give
  // the operation's default message.
  auto doc = orvane::json::Document::parse(body);
  if (doc && doc->root().is_object()) {
    auto error = doc->root().find("error");
    if (error != doc->root().end() && error->is_string()) return error->get<std::string>();
  }
  return std::string(fallback);
}

std::string trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

// Sends one request and returns the body of a 2xx answer.
std::expected<std::string, ApiError> exchange(const orvane::http::Client& http, Method method,
                                              std::string url, std::string_view token,
                                              std::optional<std::string> body,
                                              std::string_view default_message) {
  orvane::http::Request request{.method = method, .url = std::move(url)};
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);

  auto response = http.send(request);
  if (!response) return std::unexpected(http_error(std::move(response.error().message)));
  // Any status outside 200..299 is an Api error. A 2xx body is returned as it is, even when empty,
  // and left for the caller to decode.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(ApiError{
        ApiError::Api{response->status, failure_message(response->body, default_message)}});
  }
  return std::move(response->body);
}

std::expected<model::Note, ApiError> decode_note(std::expected<std::string, ApiError> body) {
  if (!body) return std::unexpected(std::move(body.error()));
  auto note = model::parse_note(*body);
  // A note that fails to parse becomes an Http error, not a Json one, with the parser's message
  // after the decode prefix.
  if (!note) return std::unexpected(decode_error(note.error()));
  return std::move(*note);
}

}  // namespace

std::string urlencoding(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // The high nibble comes first, then the low one, in upper-case hex. For example, byte 0x2B
      // ('+') becomes "%2B".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

std::expected<ApiClient, orvane::http::Error> ApiClient::create(std::string_view base_url) {
  auto http = orvane::http::Client::create();
  if (!http) return std::unexpected(http.error());
  return ApiClient(base_url, std::move(*http));
}

ApiClient::ApiClient(std::string_view base_url, orvane::http::Client http)
    : base_url_(trim_trailing_slashes(base_url)), http_(std::move(http)) {}

std::expected<std::vector<model::Note>, ApiError> ApiClient::fetch_all_notes(
    std::string_view token) const {
  std::vector<model::Note> notes;
  std::optional<std::string> cursor;
  std::unordered_set<std::string> seen_cursors;
  while (true) {
    // Each page asks for at most 200 items. The previous page's cursor is opaque server text that
    // may hold '&', '#' or '%', so it is percent-encoded.
    std::string url = base_url_ + std::string(kNotesRoute) + "?limit=200";
    if (cursor) url += "&cursor=" + urlencoding(*cursor);
    auto body = exchange(http_, Method::Get, std::move(url), token, std::nullopt, "Unknown error");
    if (!body) return std::unexpected(std::move(body.error()));
    auto page = ListResponse::parse(*body);
    if (!page) return std::unexpected(decode_error(page.error()));

    std::move(page->items.begin(), page->items.end(), std::back_inserter(notes));
    // A missing, null or empty nextCursor ends the list, while a page with no items but a cursor
    // goes on. Items are appended in page order.
    if (!page->next_cursor || page->next_cursor->empty()) return notes;
    // A server that hands out a cursor again would keep this loop going forever.
    if (!seen_cursors.insert(*page->next_cursor).second) {
      // Suppose the server returns c1, then c2, then c1 again. The second c1 is already in the
      // set, so the loop stops after three requests with kClientDetected as the status.
      return std::unexpected(ApiError{ApiError::Api{
          ApiError::kClientDetected, "the server repeated a paging cursor of the note list"}});
    }
    cursor = std::move(page->next_cursor);
  }
}

std::expected<model::Note, ApiError> ApiClient::create_note(
    std::string_view token, const model::CreateNoteInput& input) const {
  return decode_note(exchange(http_, Method::Post, base_url_ + std::string(kNotesRoute), token,
                              model::to_json(input), "Create failed"));
}

std::expected<model::Note, ApiError> ApiClient::update_note(
    std::string_view token, const model::UpdateNoteInput& input) const {
  // The id goes in as one escaped path segment, so "a/b" is sent as "/api/notes/a%2Fb" and never
  // reaches another route.
  std::string url = base_url_ + std::string(kNotesRoute) + "/" + path_segment(input.id);
  return decode_note(exchange(http_, Method::Patch, std::move(url), token, model::to_json(input),
                              "Update failed"));
}

}  // namespace quillet::remote
