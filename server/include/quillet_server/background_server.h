#pragma once
// A NotesServer on 127.0.0.1 on a free port, served by a thread of its own;
// for tests and benchmarks that need the real server in-process.
//
//   auto server = BackgroundServer::start({.data_dir = dir});
//   client.connect((*server)->base_url());
//   ... the destructor stops the server and joins the thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "quillet_server/notes_server.h"

namespace quillet::server {

class BackgroundServer {
 public:
  static std::expected<std::unique_ptr<BackgroundServer>, std::string> start(ServerConfig config);

  ~BackgroundServer();
  BackgroundServer(const BackgroundServer&) = delete;
  BackgroundServer& operator=(const BackgroundServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

 private:
  BackgroundServer(std::unique_ptr<NotesServer> server, std::uint16_t port);

  std::unique_ptr<NotesServer> server_;
  std::uint16_t port_;
  std::thread thread_;
};

}  // namespace quillet::server
