#include "quillet_server/background_server.h"

#include <fmt/format.h>

namespace quillet::server {

std::expected<std::unique_ptr<BackgroundServer>, std::string> BackgroundServer::start(
    ServerConfig config) {
  auto server = NotesServer::open(std::move(config));
  if (!server) return std::unexpected(server.error());
  auto port = (*server)->bind("127.0.0.1", 0);
  if (!port) return std::unexpected(port.error());
  // The socket already listens, so requests made from here on wait in its
  // backlog until the thread's loop picks them up.
  return std::unique_ptr<BackgroundServer>(new BackgroundServer(std::move(*server), *port));
}

BackgroundServer::BackgroundServer(std::unique_ptr<NotesServer> server, std::uint16_t port)
    : server_(std::move(server)), port_(port), thread_([this] { server_->run(); }) {}

BackgroundServer::~BackgroundServer() {
  server_->stop();
  thread_.join();
}

std::string BackgroundServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

}  // namespace quillet::server
