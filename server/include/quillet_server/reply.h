#pragma once
// What a route answers: a status and a JSON body. Failures always carry the
// body {"error": "<text>"}; the text is written for the client and never
// contains a secret that came with the request.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillet::server {

struct Reply {
  int status = 200;
  std::string body;
};

// Reports a failure whose cause the client must not see (store errors).
using ErrorLog = std::function<void(std::string_view)>;

// `status` with {"error": message}.
Reply error_reply(int status, std::string_view message);

// `status` with the compact text of `body`.
Reply json_reply(int status, const nlohmann::ordered_json& body);

// The body of an unexpected failure (500); the cause goes to the log only.
Reply internal_error();

}  // namespace quillet::server
