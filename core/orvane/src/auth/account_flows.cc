// Sign-up, sign-in and token refresh: the OPAQUE exchanges and the refresh
// route of the account server.

#include <limits>
#include <nlohmann/json.hpp>

#include "orvane/auth/auth_manager.h"
#include "orvane/encoding/base64.h"
#include "orvane/opaque/client.h"

namespace orvane::auth {
namespace {

using Json = nlohmann::json;

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The "error" text of a failed answer, or `fallback` when the body is not a
// JSON object with a string member "error".
std::string failure_message(const http::Response& response, std::string_view fallback) {
  auto body = Json::parse(response.body, nullptr, false);
  if (body.is_object()) {
    if (auto error = body.find("error"); error != body.end() && error->is_string()) {
      return error->get<std::string>();
    }
  }
  return std::string(fallback);
}

// A successful answer's body as JSON; a body that is not JSON is a transport
// level failure of the request.
AuthResult<Json> success_body(const http::Response& response) {
  auto body = Json::parse(response.body, nullptr, false);
  if (body.is_discarded()) {
    return std::unexpected(AuthError::http("error decoding response body: not valid JSON"));
  }
  return body;
}

// The JSON body of a successful answer to `sent`. A transport failure stays as
// it is; any other status becomes the error `rejected` makes from the answer.
template <typename Rejected>
AuthResult<Json> answer_of(AuthResult<http::Response> sent, Rejected rejected) {
  if (!sent) return std::unexpected(sent.error());
  if (!is_success(sent->status)) return std::unexpected(rejected(*sent));
  return success_body(*sent);
}

// Builds, for a failed answer, the error `make_error` makes from the server's
// "error" text or `fallback`.
template <typename MakeError>
auto rejected_with(MakeError make_error, std::string_view fallback) {
  return [make_error, fallback](const http::Response& answer) {
    return make_error(failure_message(answer, fallback));
  };
}

const std::string* string_member(const Json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  auto member = body.find(key);
  if (member == body.end() || !member->is_string()) return nullptr;
  return member->get_ptr<const std::string*>();
}

// "expires_at" when it is a JSON integer that fits a signed 64-bit value;
// otherwise an hour from now. A negative expiry counts as already expired.
std::uint64_t expiry_from(const Json& body, std::uint64_t now) {
  if (body.is_object()) {
    auto member = body.find("expires_at");
    if (member != body.end()) {
      if (member->is_number_integer() && !member->is_number_unsigned()) {
        auto value = member->get<std::int64_t>();
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
      }
      if (member->is_number_unsigned() &&
          member->get<std::uint64_t>() <=
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return member->get<std::uint64_t>();
      }
    }
  }
  return now + 3600;
}

std::string compact(const Json& body) {
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads the token pair of a sign-in or refresh answer; `make_error` builds the
// failure of the calling flow.
template <typename MakeError>
AuthResult<AuthTokens> tokens_from(const Json& body, std::uint64_t now, MakeError make_error) {
  const std::string* access = string_member(body, "access_token");
  if (access == nullptr) return std::unexpected(make_error("Missing access_token"));
  const std::string* refresh = string_member(body, "refresh_token");
  if (refresh == nullptr) return std::unexpected(make_error("Missing refresh_token"));
  return AuthTokens{*access, *refresh, expiry_from(body, now)};
}

}  // namespace

AuthResult<http::Response> AuthManager::post(std::string_view route,
                                             const std::string& body) const {
  http::Request request{.method = http::Method::Post,
                        .url = server_url_ + std::string(route),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = body};
  auto response = web_client_.send(request);
  if (!response) return std::unexpected(AuthError::http(response.error().message));
  return std::move(*response);
}

AuthResult<std::string> AuthManager::register_account(
    std::string_view email, std::string_view password,
    std::optional<std::string_view> display_name) {
  auto fail = [](std::string text) {
    return std::unexpected(AuthError::registration_failed(std::move(text)));
  };

  auto registration = opaque::ClientRegistration::start(password);
  if (!registration) return fail("OPAQUE start: " + registration.error().message());

  // nlohmann::json keeps object members sorted by name, as the routes expect.
  Json start_body = {
      {"email", email},
      {"registration_request", encoding::base64_encode(registration->request().serialize())}};
  const auto rejected = rejected_with(AuthError::registration_failed, "Registration failed");
  auto start_answer = answer_of(post("/auth/register/start", compact(start_body)), rejected);
  if (!start_answer) return std::unexpected(start_answer.error());

  const std::string* encoded = string_member(*start_answer, "registration_response");
  if (encoded == nullptr) return fail("Missing response");
  auto bytes = encoding::base64_decode(*encoded);
  if (!bytes) return fail("base64 decode: " + bytes.error());
  auto response = opaque::RegistrationResponse::deserialize(*bytes);
  if (!response) return fail("OPAQUE deserialize response: " + response.error().message());
  auto finished = registration->finish(password, *response);
  if (!finished) return fail("OPAQUE finish: " + finished.error().message());

  Json finish_body = {
      {"email", email},
      {"registration_upload", encoding::base64_encode(finished->record.serialize())}};
  if (display_name) finish_body["display_name"] = *display_name;
  auto finish_answer = answer_of(post("/auth/register/finish", compact(finish_body)), rejected);
  if (!finish_answer) return std::unexpected(finish_answer.error());
  const std::string* user_id = string_member(*finish_answer, "user_id");
  return user_id != nullptr ? *user_id : std::string();
}

AuthResult<void> AuthManager::login(std::string_view email, std::string_view password) {
  auto fail = [](std::string text) {
    return std::unexpected(AuthError::auth_failed(std::move(text)));
  };

  auto login = opaque::ClientLogin::start(password);
  if (!login) return fail("OPAQUE start: " + login.error().message());

  Json start_body = {{"credential_request", encoding::base64_encode(login->ke1().serialize())},
                     {"email", email}};
  auto start_answer = answer_of(post("/auth/login/start", compact(start_body)),
                                rejected_with(AuthError::auth_failed, "Invalid credentials"));
  if (!start_answer) return std::unexpected(start_answer.error());

  const std::string* encoded = string_member(*start_answer, "credential_response");
  if (encoded == nullptr) return fail("Missing credential_response");
  const std::string* login_state_id = string_member(*start_answer, "login_state_id");
  if (login_state_id == nullptr) return fail("Missing login_state_id");
  auto bytes = encoding::base64_decode(*encoded);
  if (!bytes) return fail("base64 decode: " + bytes.error());
  auto ke2 = opaque::KE2::deserialize(*bytes);
  if (!ke2) return fail("OPAQUE deserialize response: " + ke2.error().message());
  auto finished = login->finish(password, *ke2);
  if (!finished) return fail("OPAQUE finish: " + finished.error().message());

  Json finish_body = {
      {"credential_finalization", encoding::base64_encode(finished->ke3.serialize())},
      {"login_state_id", *login_state_id}};
  auto finish_answer = answer_of(post("/auth/login/finish", compact(finish_body)),
                                 rejected_with(AuthError::auth_failed, "Authentication failed"));
  if (!finish_answer) return std::unexpected(finish_answer.error());
  auto tokens = tokens_from(*finish_answer, clock_(), AuthError::auth_failed);
  if (!tokens) return std::unexpected(tokens.error());
  return adopt(std::move(*tokens));
}

AuthResult<void> AuthManager::refresh() {
  if (!tokens_) return std::unexpected(AuthError::not_authenticated());
  Json body = {{"refresh_token", tokens_->refresh_token}};
  // A refused refresh is reported without reading the answer's body.
  auto parsed = answer_of(post("/auth/refresh", compact(body)), [](const http::Response&) {
    return AuthError::refresh_failed("Server rejected refresh");
  });
  if (!parsed) return std::unexpected(parsed.error());
  auto tokens = tokens_from(*parsed, clock_(), AuthError::refresh_failed);
  if (!tokens) return std::unexpected(tokens.error());
  return adopt(std::move(*tokens));
}

}  // namespace orvane::auth
