#pragma once
// A real HTTP(S) server on 127.0.0.1 for tests, whose answers a test scripts
// and which records every request it receives.
//
// The server listens on a free loopback port from construction until
// destruction. Routes are matched on the method and the raw path as sent
// (before any percent-decoding, without the query). For each request the
// server answers, in this order of preference: the next queued response of
// the route, the route's handler, the longest matching prefix route, or 404
// with an empty body.
//
// Usage:
//   testsupport::HttpServer server;
//   server.route("GET", "/api/notes", {.status = 200, .body = R"({"items":[]})"});
//   server.enqueue("POST", "/auth/refresh", {.status = 401, .body = R"({"error":"no"})"});
//   ... send requests to server.base_url() ...
//   auto seen = server.requests();  // every request, in arrival order
//
// A delayed answer (`delay`) is cut short when the server stops, so a test that
// scripts a server that never answers still ends at once. Every member may be
// called from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;  // the request target exactly as sent: path and query
  std::string path;    // raw path: the target before "?"
  std::string query;   // raw query: the target after "?", "" when there is none
  std::multimap<std::string, std::string> params;  // the query, percent-decoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of header `name` (any case), if sent.
  std::optional<std::string> header(std::string_view name) const;
  // The first decoded value of query parameter `name`, if sent.
  std::optional<std::string> param(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};
  // Time to wait before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};
};

// Long enough that no client under test waits it out.
inline constexpr std::chrono::milliseconds kNeverAnswer = std::chrono::hours(1);

using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

// A certificate and its private key, both PEM files.
struct TlsFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// Writes a fresh self-signed certificate for IP 127.0.0.1 (and its key) into
// `dir`, valid from now for one day.
TlsFiles make_self_signed_cert(const std::filesystem::path& dir);

class HttpServer {
 public:
  // Plain HTTP.
  HttpServer();
  // HTTPS with the given certificate and key.
  explicit HttpServer(const TlsFiles& tls);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
  std::string base_url() const;

  // Answers every `method` request to `path` with `handler`, replacing any
  // earlier handler of that route.
  void route(std::string method, std::string path, Handler handler);
  // Answers every `method` request to `path` with `response`.
  void route(std::string method, std::string path, ScriptedResponse response);
  // Answers `method` requests whose raw path starts with `prefix` and that no
  // exact route or queued response takes (e.g. "/api/notes/" for any id).
  void route_prefix(std::string method, std::string prefix, Handler handler);
  // Answers the next `method` request to `path` with `response`, before any
  // handler; several queued responses are used in order, once each.
  void enqueue(std::string method, std::string path, ScriptedResponse response);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
