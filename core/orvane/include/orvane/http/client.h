#pragma once
// The platform's HTTP client: one request at a time per call, on libcurl.
//
// A `Client` sends exactly the headers it is given (no user agent, no
// "Accept", no "Expect", no implicit content type), follows no redirects and
// bounds every request by one total timeout (15 s unless told otherwise)
// covering connection, sending and the whole answer. HTTPS servers are
// verified only against the public web roots compiled into the binary; the
// operating system's trust store is never consulted.
//
// A `Client` is cheap to copy: copies share one set of reusable connections,
// TLS sessions and DNS entries. Any copy may be used from several threads at
// once.
//
// Usage:
//   auto client = Client::create();
//   if (!client) return fail("Failed to build HTTP client: " + client.error().message);
//   auto answer = client->send({.method = Method::Get, .url = "https://example.org/"});
//   if (!answer) return fail("HTTP error: " + answer.error().message);

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::http {

enum class Method { Get, Post, Patch };

struct Header {
  std::string name{};
  std::string value{};
};

struct Request {
  Method method = Method::Get;
  // An absolute URL; a URL without a scheme is refused rather than guessed.
  std::string url{};
  std::vector<Header> headers{};
  std::optional<std::string> body{};
};

struct Response {
  std::uint16_t status = 0;
  std::string body{};
};

// A failure to build the client or to get an answer. `message` is curl's own
// description, with its detail when it gives one, e.g. "Couldn't connect to
// server: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection
// refused". It never holds header values.
struct Error {
  std::string message;
};

struct ClientOptions {
  // Total time allowed for one request, from connecting to the last byte of
  // the answer.
  std::chrono::milliseconds timeout{15'000};
};

class Client {
 public:
  static std::expected<Client, Error> create(ClientOptions options = {});

  // Sends `request` and reads the whole answer. Any status code is an answer;
  // only transport failures (no connection, TLS, timeout, an unusable URL or
  // header) are errors. A header whose name is not a plain token or whose
  // value holds CR, LF or NUL is refused before anything is sent.
  std::expected<Response, Error> send(const Request& request) const;

 private:
  struct Shared;
  explicit Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

}  // namespace orvane::http
