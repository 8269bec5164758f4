#pragma once
// quillet-server as an object: the HTTP routes of accounts and notes over one
// data folder, served by cpp-httplib.
//
//   auto server = NotesServer::open(config);       // data folder, secrets, database
//   auto port = (*server)->bind("127.0.0.1", 8787);
//   (*server)->run();                               // blocks until stop()
//
// Every "/api" route requires "Authorization: Bearer <access token>" with a
// valid HS256 signature and an expiry in the future (401 otherwise). Each
// request is logged as one line: method, path (without query), status and
// duration; never a body or a header. Unknown routes answer 404 and bodies
// over the size limit 400, both with {"error": …}.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quillet_server/clock.h"
#include "quillet_server/options.h"

namespace quillet::server {

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;
inline constexpr const char* kDatabaseFileName = "server.db";

// Receives one finished log line (without a line break).
using LogSink = std::function<void(std::string_view)>;
// Writes the line to standard error, after an RFC 3339 time stamp.
void log_to_stderr(std::string_view line);

struct ServerConfig {
  std::filesystem::path data_dir;
  std::chrono::seconds token_lifetime = kDefaultTokenLifetime;
  Clock clock = system_clock();
  LogSink log = log_to_stderr;
  // Idle keep-alive connections hold stop() for up to their timeout; tests
  // that start and stop servers often turn keep-alive off.
  bool keep_alive = true;
};

class NotesServer {
 public:
  // Creates the data folder (owner-only) when missing, loads or creates the
  // secrets and opens the database. Nothing listens yet.
  static std::expected<std::unique_ptr<NotesServer>, std::string> open(ServerConfig config);

  ~NotesServer();
  NotesServer(const NotesServer&) = delete;
  NotesServer& operator=(const NotesServer&) = delete;

  // Binds the listening socket; port 0 picks a free port. Returns the port.
  std::expected<std::uint16_t, std::string> bind(const std::string& host, std::uint16_t port);

  // Serves on the bound socket until stop(); false when serving failed.
  bool run();

  // Makes run() return; safe from any thread, also before run() started.
  void stop();

 private:
  struct Impl;
  explicit NotesServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::server
