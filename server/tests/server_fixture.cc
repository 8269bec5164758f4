/*
 * Runs a real server for each ServerTest and talks to it through plain HTTP calls and through the
 * real AuthManager client, with time taken from a TestClock. The clock's state sits behind a
 * shared pointer, so the function handed to the server keeps seeing every later advance or freeze
 * the test makes through the fixture.
 */
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "orvane/auth/auth_manager.h"

namespace quillet::server::testing {

Clock TestClock::clock() const {
  // The lambda holds its own copy of the shared state, so it stays usable after the TestClock is
  // gone; a frozen point wins over the offset.
  return [state = state_] {
    std::lock_guard lock(state->mutex);
    if (state->frozen) return *state->frozen;
    return std::chrono::system_clock::now() + state->offset;
  };
}

void TestClock::advance(std::chrono::seconds by) {
  std::lock_guard lock(state_->mutex);
  state_->offset += by;
  // A frozen clock moves too: after freeze() at T, advance(60s) makes every reading T + 60s.
  if (state_->frozen) *state_->frozen += by;
}

void TestClock::freeze() {
  std::lock_guard lock(state_->mutex);
  state_->frozen = std::chrono::system_clock::now() + state_->offset;
}

HttpResult request(const std::string& base_url, std::string_view method, const std::string& path,
                   const std::string& body, const std::string& token) {
  httplib::Client client(base_url);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // Any method other than GET and POST is sent as PATCH.
  httplib::Result result = method == "GET" ? client.Get(path, headers)
                           : method == "POST"
                               ? client.Post(path, headers, body, "application/json")
                               : client.Patch(path, headers, body, "application/json");
  // No answer at all yields status 0 and a null body; a body that is not JSON is parsed without
  // throwing.
  if (!result) return {};
  return HttpResult{result->status, Json::parse(result->body, nullptr, false)};
}

ServerTest::ServerTest(std::chrono::seconds token_lifetime) : token_lifetime_(token_lifetime) {
  start();
}

void ServerTest::start() {
  auto server = BackgroundServer::start(ServerConfig{.data_dir = data_.path() / "server",
                                                     .token_lifetime = token_lifetime_,
                                                     .clock = clock_.clock(),
                                                     .log = [](std::string_view) {},
                                                     .keep_alive = false});
  // The server discards its log lines and does not keep connections alive; a failed start throws
  // with the server's message.
  if (!server) throw std::runtime_error(server.error());
  server_ = std::move(*server);
  url_ = server_->base_url();
}

void ServerTest::restart() {
  // The old server is destroyed before the new one starts over the same data folder.
  server_.reset();
  start();
}

Session ServerTest::sign_up_and_in(std::string_view email, std::string_view password) {
  // Each call gets a client folder of its own (client0, client1, ...), so sessions never share
  // client state.
  auto manager = orvane::auth::AuthManager::create(
      url_, clients_.path() / ("client" + std::to_string(sessions_++)));
  EXPECT_TRUE(manager.has_value());
  if (!manager) return {};
  auto registered = manager->register_account(email, password, std::nullopt);
  EXPECT_TRUE(registered.has_value()) << registered.error().to_string();
  auto logged_in = manager->login(email, password);
  EXPECT_TRUE(logged_in.has_value()) << logged_in.error().to_string();
  // The EXPECT checks only record failures, so a failed step falls through to here and returns an
  // empty Session.
  if (!registered || !logged_in) return {};
  const auto& tokens = *manager->tokens();
  return Session{*registered, tokens.access_token, tokens.refresh_token, tokens.expires_at};
}

}  // namespace quillet::server::testing
