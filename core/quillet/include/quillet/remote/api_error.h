#pragma once
// The error of the notes API client.

#include <cstdint>
#include <string>
#include <variant>

namespace quillet::remote {

struct ApiError {
  // The request got no usable answer: no connection, TLS failure, timeout, a
  // URL or header the HTTP client refuses, or a 2xx answer whose body does not
  // decode. `message` is the HTTP client's own description.
  struct Http {
    std::string message;
    friend bool operator==(const Http&, const Http&) = default;
  };
  // The server answered with a status outside 200–299. `message` is the
  // answer's JSON "error" string, or the operation's default message.
  struct Api {
    std::uint16_t status = 0;
    std::string message;
    friend bool operator==(const Api&, const Api&) = default;
  };
  // A JSON text could not be parsed. The notes operations never produce it
  // (an undecodable answer is `Http`); it exists for callers that parse JSON
  // of their own under this error type.
  struct Json {
    std::string message;
    friend bool operator==(const Json&, const Json&) = default;
  };

  // `Api::status` of a failure that the client found in otherwise valid
  // answers, rather than a status the server sent (e.g. a repeated cursor).
  static constexpr std::uint16_t kClientDetected = 0;

  std::variant<Http, Api, Json> kind;

  // "HTTP error: {message}", "API error ({status}): {message}" or
  // "JSON parse error: {message}".
  std::string to_string() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

}  // namespace quillet::remote
