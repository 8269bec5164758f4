#pragma once
// A real quillet-server on a free loopback port over a temporary data folder,
// with a clock the test moves by hand, and small HTTP helpers to talk to it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_server/background_server.h"
#include "testsupport/temp_dir.h"

namespace quillet::server::testing {

using Json = nlohmann::json;

// The system clock shifted by an offset the test sets; or frozen at a fixed
// time point.
class TestClock {
 public:
  Clock clock() const;
  void advance(std::chrono::seconds by);
  void freeze();  // stops at the current reading

 private:
  struct State {
    std::mutex mutex;
    std::chrono::system_clock::duration offset{};
    std::optional<std::chrono::system_clock::time_point> frozen;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct HttpResult {
  int status = 0;  // 0 when the request could not be sent
  Json body;       // null when the body is not JSON
};

// One request to `base_url` + `path`, with an optional bearer token.
HttpResult request(const std::string& base_url, std::string_view method, const std::string& path,
                   const std::string& body = "", const std::string& token = "");

struct Session {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;
};

// A server of its own per test.
class ServerTest {
 public:
  explicit ServerTest(std::chrono::seconds token_lifetime = std::chrono::seconds(3600));

  const std::string& url() const { return url_; }
  const std::filesystem::path& data_dir() const { return data_.path(); }
  TestClock& test_clock() { return clock_; }

  // Signs `email` up and in with the real client (AuthManager).
  Session sign_up_and_in(std::string_view email, std::string_view password = "pa55word");

  HttpResult get(const std::string& path, const std::string& token) const {
    return request(url_, "GET", path, "", token);
  }
  HttpResult post(const std::string& path, const Json& body, const std::string& token = "") const {
    return request(url_, "POST", path, body.dump(), token);
  }
  HttpResult patch(const std::string& path, const Json& body, const std::string& token) const {
    return request(url_, "PATCH", path, body.dump(), token);
  }

  // Stops the server and starts a new one on the same data folder.
  void restart();

 private:
  void start();

  testsupport::TempDir data_;
  testsupport::TempDir clients_;
  TestClock clock_;
  std::chrono::seconds token_lifetime_;
  std::unique_ptr<BackgroundServer> server_;
  std::string url_;
  int sessions_ = 0;
};

}  // namespace quillet::server::testing
