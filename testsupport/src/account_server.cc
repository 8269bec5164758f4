/*
 * Plays the server side of OPAQUE sign-up and sign-in, plus refresh-token rotation, on a test
 * HttpServer, with every account, pending login and issued token held in one State. Sign-up is
 * register_start then register_finish. Sign-in is login_start, which parks the login state under a
 * fresh id, then login_finish, which consumes that state and issues tokens. The route handlers and
 * the public getters share the State through a shared pointer and lock its mutex before touching
 * the maps.
 */
#include "testsupport/account_server.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "orvane/encoding/base64.h"
#include "orvane/opaque/server.h"
#include "orvane/platform/uuid.h"

namespace testsupport {
namespace {

using Json = nlohmann::json;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  // A view over the same characters, not a copy, so the text must outlive the span.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ScriptedResponse answer(int status, const Json& body) {
  return ScriptedResponse{.status = status, .body = body.dump()};
}

ScriptedResponse error(int status, std::string_view message) {
  return answer(status, Json{{"error", message}});
}

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Decodes a Base64 member into an OPAQUE message, or nothing.
template <typename Message>
std::optional<Message> message_member(const Json& body, const char* key) {
  // Any failure (not an object, member missing or not a string, bad Base64, bytes that do not
  // deserialize) yields nothing, which the callers answer with 400.
  if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
  auto bytes = orvane::encoding::base64_decode(body[key].get<std::string>());
  if (!bytes) return std::nullopt;
  auto message = Message::deserialize(*bytes);
  if (!message) return std::nullopt;
  return std::move(*message);
}

}  // namespace

std::string make_jwt(std::string_view payload_json) {
  // The header names no algorithm and the third segment is a constant, so the token has the JWT
  // shape without a real signature.
  return orvane::encoding::base64url_encode(bytes_of(R"({"alg":"none","typ":"JWT"})")) + "." +
         orvane::encoding::base64url_encode(bytes_of(payload_json)) + ".c2lnbmF0dXJl";
}

std::string make_access_token(std::string_view email, std::string_view user_id,
                              std::int64_t expires_at) {
  // iat is the current time; exp is whatever the caller passes, even a time already past.
  Json claims = {{"email", email}, {"sub", user_id}, {"iat", unix_now()}, {"exp", expires_at}};
  return make_jwt(claims.dump());
}

struct AccountServer::State {
  struct Account {
    std::string user_id;
    orvane::opaque::RegistrationRecord record;
  };
  struct PendingLogin {
    std::string email;
    orvane::opaque::ServerLoginState state;
  };

  mutable std::mutex mutex;
  // Generated once per State, so every sign-up and sign-in against this server uses the same
  // setup.
  orvane::opaque::ServerSetup setup = orvane::opaque::ServerSetup::generate();
  // The transparent comparator lets user_id() look up a string_view without building a string;
  // access_tokens uses it the same way for user_for_token().
  std::map<std::string, Account, std::less<>> accounts;
  std::map<std::string, PendingLogin> pending;
  std::map<std::string, std::string, std::less<>> access_tokens;  // token -> user id
  std::map<std::string, std::string> refresh_tokens;              // token -> e-mail
  std::chrono::seconds lifetime{3600};
  int refreshes = 0;

  // Called with mutex held. Access tokens are never erased, so a token stays known to
  // user_for_token() after refreshes and after its expiry. With lifetime 3600 and now 1000,
  // expires_at is 4600.
  Json issue_tokens(const std::string& email) {
    const std::int64_t expires_at = unix_now() + lifetime.count();
    // at() throws for an unknown e-mail; both callers pass only e-mails that have an account.
    const std::string& user = accounts.at(email).user_id;
    std::string access = make_access_token(email, user, expires_at);
    std::string refresh = orvane::platform::new_uuid_v4();
    access_tokens[access] = user;
    refresh_tokens[refresh] = email;
    return Json{{"access_token", access}, {"refresh_token", refresh}, {"expires_at", expires_at}};
  }

  ScriptedResponse register_start(const RecordedRequest& request) {
    // Parsing never throws; a bad body becomes a discarded value that message_member rejects.
    Json body = Json::parse(request.body, nullptr, false);
    auto message =
        message_member<orvane::opaque::RegistrationRequest>(body, "registration_request");
    // Input is checked before the lock is taken, and nothing is stored at this step.
    if (!message || !body["email"].is_string()) return error(400, "Malformed request");
    std::lock_guard lock(mutex);
    auto response = orvane::opaque::server_registration_response(setup, *message,
                                                                 body["email"].get<std::string>());
    if (!response) return error(400, response.error().message());
    return answer(
        200, {{"registration_response", orvane::encoding::base64_encode(response->serialize())}});
  }

  ScriptedResponse register_finish(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    auto record = message_member<orvane::opaque::RegistrationRecord>(body, "registration_upload");
    if (!record || !body["email"].is_string()) return error(400, "Malformed request");
    std::lock_guard lock(mutex);
    const std::string email = body["email"].get<std::string>();
    // A second sign-up with the same e-mail gets 409 and leaves the first account untouched.
    if (accounts.contains(email)) return error(409, "Email already registered");
    std::string user = orvane::platform::new_uuid_v4();
    accounts.emplace(email, Account{user, std::move(*record)});
    return answer(200, {{"user_id", user}});
  }

  ScriptedResponse login_start(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    auto ke1 = message_member<orvane::opaque::KE1>(body, "credential_request");
    if (!ke1 || !body["email"].is_string()) return error(400, "Malformed request");
    std::lock_guard lock(mutex);
    const std::string email = body["email"].get<std::string>();
    auto account = accounts.find(email);
    const orvane::opaque::RegistrationRecord* record =
        account == accounts.end() ? nullptr : &account->second.record;
    auto started = orvane::opaque::server_start_login(setup, record, email, *ke1);
    if (!started) return error(400, started.error().message());
    std::string id = orvane::platform::new_uuid_v4();
    // The login state waits under a fresh random id, which the client must send back to
    // login_finish.
    pending.emplace(id, PendingLogin{email, std::move(started->state)});
    return answer(
        200, {{"credential_response", orvane::encoding::base64_encode(started->ke2.serialize())},
              {"login_state_id", id}});
  }

  ScriptedResponse login_finish(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    auto ke3 = message_member<orvane::opaque::KE3>(body, "credential_finalization");
    if (!ke3 || !body["login_state_id"].is_string()) return error(400, "Malformed request");
    std::lock_guard lock(mutex);
    auto login = pending.find(body["login_state_id"].get<std::string>());
    if (login == pending.end()) return error(401, "Unknown login");
    // The pending entry is removed before the proof is checked, so each login_state_id is usable
    // once, even when that attempt fails.
    PendingLogin done = std::move(login->second);
    pending.erase(login);
    // The account check keeps issue_tokens from calling at() on a missing e-mail.
    if (!orvane::opaque::server_finish_login(done.state, *ke3) || !accounts.contains(done.email)) {
      return error(401, "Invalid credentials");
    }
    return answer(200, issue_tokens(done.email));
  }

  ScriptedResponse refresh(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    // is_object is checked first, so a discarded parse result is never indexed.
    if (!body.is_object() || !body["refresh_token"].is_string()) {
      return error(400, "Malformed request");
    }
    std::lock_guard lock(mutex);
    auto token = refresh_tokens.find(body["refresh_token"].get<std::string>());
    if (token == refresh_tokens.end()) return error(401, "Invalid refresh token");
    std::string email = token->second;
    refresh_tokens.erase(token);  // rotation: each refresh token works once
    // Only granted refreshes are counted; refused ones leave refresh_count() unchanged.
    ++refreshes;
    return answer(200, issue_tokens(email));
  }
};

AccountServer::AccountServer(HttpServer& http) : state_(std::make_shared<State>()) {
  // Turns a State member function into a Handler that holds the shared State, so the routes keep
  // working on it even after this AccountServer is destroyed.
  auto bind = [state = state_](ScriptedResponse (State::*handler)(const RecordedRequest&)) {
    return [state, handler](const RecordedRequest& request) { return (*state.*handler)(request); };
  };
  // These are plain routes, so any response a test enqueues on the same path is served first.
  http.route("POST", "/auth/register/start", bind(&State::register_start));
  http.route("POST", "/auth/register/finish", bind(&State::register_finish));
  http.route("POST", "/auth/login/start", bind(&State::login_start));
  http.route("POST", "/auth/login/finish", bind(&State::login_finish));
  http.route("POST", "/auth/refresh", bind(&State::refresh));
}

AccountServer::~AccountServer() = default;

void AccountServer::set_token_lifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(state_->mutex);
  // Affects only tokens issued after the call.
  state_->lifetime = lifetime;
}

std::string AccountServer::user_id(std::string_view email) const {
  std::lock_guard lock(state_->mutex);
  auto account = state_->accounts.find(email);
  return account == state_->accounts.end() ? std::string() : account->second.user_id;
}

std::optional<std::string> AccountServer::user_for_token(std::string_view access_token) const {
  std::lock_guard lock(state_->mutex);
  auto token = state_->access_tokens.find(access_token);
  if (token == state_->access_tokens.end()) return std::nullopt;
  return token->second;
}

int AccountServer::refresh_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->refreshes;
}

}  // namespace testsupport
