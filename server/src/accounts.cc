/*
 * Serves the account endpoints of an OPAQUE sign-in: two-step registration, two-step login and
 * refresh-token rotation, each taking a raw JSON body and returning a Reply. The lower-cased
 * e-mail address is the OPAQUE credential identifier and the store's lookup key. login_start parks
 * the server's login state in a mutex-guarded in-memory map under a random id, and login_finish
 * takes it out again, so both calls must reach the same Accounts object. Successful logins and
 * refreshes both end in issue_tokens, which signs an access token and stores only the hash of a
 * new refresh token.
 */
#include "quillet_server/accounts.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "orvane/encoding/base64.h"
#include "orvane/platform/sodium.h"
#include "orvane/platform/timestamp.h"
#include "orvane/platform/unicode.h"
#include "orvane/platform/uuid.h"
#include "quillet_server/json_body.h"

namespace quillet::server {
namespace {

namespace opaque = orvane::opaque;
using orvane::encoding::base64_decode;
using orvane::encoding::base64_encode;

constexpr std::size_t kMaxEmailBytes = 320;
constexpr std::size_t kMaxDisplayNameBytes = 200;
constexpr std::size_t kMaxMessageBytes = 1024;  // Base64 of the largest OPAQUE message is 428
constexpr std::size_t kMaxTokenBytes = 256;
// Cap on logins started but not finished; once this many unexpired entries are pending,
// login_start answers 503.
constexpr std::size_t kMaxPendingLogins = 10000;

// The e-mail member, checked for a plausible address.
std::expected<std::string, Reply> read_email(const JsonBody& body) {
  // body.string already rejects a missing, non-string, repeated or over-320-byte member before the
  // checks below.
  auto email = body.string("email", kMaxEmailBytes);
  if (!email) return email;
  // Bytes below 0x20 and DEL count as control characters; since c is unsigned, UTF-8 bytes of 0x80
  // and up pass.
  const bool has_control = std::any_of(email->begin(), email->end(),
                                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  // The only shape check is that some '@' is present: "@" alone passes, "alice" fails.
  if (email->find('@') == std::string::npos || has_control) {
    return std::unexpected(error_reply(400, "`email` is not an e-mail address"));
  }
  return email;
}

// The Base64 member `key` decoded into the OPAQUE message type `Message`.
template <typename Message>
std::expected<Message, Reply> read_message(const JsonBody& body, std::string_view key) {
  auto text = body.string(key, kMaxMessageBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  // Bad Base64 and a structurally invalid message get separate 400 texts, each naming the member.
  auto bytes = base64_decode(*text);
  if (!bytes)
    return std::unexpected(error_reply(400, fmt::format("`{}` is not standard Base64", key)));
  auto message = Message::deserialize(*bytes);
  if (!message) {
    return std::unexpected(
        error_reply(400, fmt::format("`{}` is not a valid OPAQUE message", key)));
  }
  return std::move(*message);
}

// The credential identifier and uniqueness key of an e-mail address.
std::string email_key(std::string_view email) { return orvane::platform::to_lower_full(email); }

// 32 random bytes as URL-safe Base64: login state ids and refresh tokens.
std::string random_token() {
  // libsodium must be initialised before its random generator is used.
  orvane::platform::ensure_sodium();
  std::array<std::uint8_t, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string token = orvane::encoding::base64url_encode(bytes);
  // Wipes the raw bytes from the stack once their encoded copy exists.
  sodium_memzero(bytes.data(), bytes.size());
  return token;
}

// What the database keeps of a refresh token: its SHA-256, in hex.
std::string token_hash(std::string_view token) {
  orvane::platform::ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  // One extra byte holds the NUL that sodium_bin2hex writes; the returned string drops it, leaving
  // 64 hex characters.
  std::array<char, 2 * crypto_hash_sha256_BYTES + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), 2 * crypto_hash_sha256_BYTES);
}

}  // namespace

// Keeps references to the store, OPAQUE setup and signer, so these must outlive this object.
Accounts::Accounts(SharedStore& store, const opaque::ServerSetup& setup, const JwtSigner& jwt,
                   Clock clock, std::chrono::seconds token_lifetime, ErrorLog log)
    : store_(store),
      setup_(setup),
      jwt_(jwt),
      clock_(std::move(clock)),
      token_lifetime_(token_lifetime),
      log_(std::move(log)) {}

// The store's message is logged with where it happened; the client sees only a generic internal
// error.
Reply Accounts::store_failure(std::string_view what, const StoreError& error) {
  log_(fmt::format("store error in {}: {}", what, error.message));
  return internal_error();
}

// First registration step: answers the client's OPAQUE request with a response bound to the
// lower-cased e-mail. Nothing is stored here, so the address is not checked against existing users
// yet.
Reply Accounts::register_start(std::string_view text) {
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto email = read_email(*body);
  if (!email) return email.error();
  auto request = read_message<opaque::RegistrationRequest>(*body, "registration_request");
  if (!request) return request.error();

  auto response = opaque::server_registration_response(setup_, *request, email_key(*email));
  if (!response) return error_reply(400, "`registration_request` cannot be answered");
  return json_reply(200, {{"registration_response", base64_encode(response->serialize())}});
}

// Second registration step: stores the uploaded OPAQUE record as a new user. When the store
// reports a conflict, such as an address already registered, the reply is 409.
Reply Accounts::register_finish(std::string_view text) {
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto email = read_email(*body);
  if (!email) return email.error();
  auto record = read_message<opaque::RegistrationRecord>(*body, "registration_upload");
  if (!record) return record.error();
  // display_name is optional, and an explicit JSON null counts as absent.
  auto display_name = body->optional_string("display_name", kMaxDisplayNameBytes, true);
  if (!display_name) return display_name.error();

  // The user keeps the e-mail as typed, which goes into access tokens, and the lower-cased form
  // for lookups.
  UserRow user{.id = orvane::platform::new_uuid_v4(),
               .email = *email,
               .email_key = email_key(*email),
               .display_name = std::move(*display_name),
               .record = base64_encode(record->serialize()),
               .created_at = orvane::platform::format_rfc3339(clock_())};
  // user is captured by reference, so its generated id is still at hand for the reply.
  auto inserted = store_.with([&](Store& store) { return store.insert_user(user); });
  if (!inserted) return store_failure("register", inserted.error());
  if (*inserted == Insert::kConflict) return error_reply(409, "Email already registered");
  return json_reply(200, {{"user_id", user.id}});
}

// First login step: answers KE1 with KE2 and parks the server-side login state for login_finish
// under a fresh random id.
Reply Accounts::login_start(std::string_view text) {
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto email = read_email(*body);
  if (!email) return email.error();
  auto ke1 = read_message<opaque::KE1>(*body, "credential_request");
  if (!ke1) return ke1.error();

  const std::string key = email_key(*email);
  auto user = store_.with([&](Store& store) { return store.find_user_by_email_key(key); });
  if (!user) return store_failure("login", user.error());
  std::optional<opaque::RegistrationRecord> record;
  // A found user whose stored record does not decode is a server fault (500), not a client error.
  if (*user) {
    if (auto bytes = base64_decode((*user)->record)) {
      if (auto stored = opaque::RegistrationRecord::deserialize(*bytes))
        record = std::move(*stored);
    }
    if (!record) {
      log_(fmt::format("stored OPAQUE record of user {} is unreadable", (*user)->id));
      return internal_error();
    }
  }
  // An unknown e-mail gets a response built from a fake record; it can never finish.
  auto started = opaque::server_start_login(setup_, record ? &*record : nullptr, key, *ke1);
  if (!started) return error_reply(400, "`credential_request` cannot be answered");

  // now is read once so that the purge and the new entry's expiry use the same instant.
  const auto now = clock_();
  std::string state_id = random_token();
  {
    std::lock_guard lock(pending_mutex_);
    // Expired entries are dropped on every start, so the cap below counts only live logins.
    std::erase_if(pending_, [&](const auto& entry) { return entry.second.expires <= now; });
    // Checked after the purge: with 10000 live entries the request gets 503 and nothing is added.
    if (pending_.size() >= kMaxPendingLogins) {
      return error_reply(503, "Too many sign-ins in progress; try again shortly");
    }
    // An unknown e-mail is parked with an empty user id, which login_finish rejects; the reply has
    // the same shape as for a real user.
    pending_.emplace(state_id, PendingLogin{*user ? (*user)->id : std::string(),
                                            std::move(started->state), now + kLoginStateLifetime});
  }
  return json_reply(200, {{"credential_response", base64_encode(started->ke2.serialize())},
                          {"login_state_id", state_id}});
}

// Second login step: consumes the parked state named by login_state_id and checks the client's KE3
// against it.
Reply Accounts::login_finish(std::string_view text) {
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto state_id = body->string("login_state_id", kMaxTokenBytes);
  if (!state_id) return state_id.error();
  auto ke3 = read_message<opaque::KE3>(*body, "credential_finalization");
  if (!ke3) return ke3.error();

  std::optional<PendingLogin> login;
  {
    std::lock_guard lock(pending_mutex_);
    // Moving the entry out and erasing it under the lock means two concurrent finishes with one id
    // cannot both receive it.
    if (auto found = pending_.find(*state_id); found != pending_.end()) {
      login = std::move(found->second);
      pending_.erase(found);  // single use, whatever the outcome
    }
  }
  // The expiry test is <=, so an entry expiring exactly now is refused; it has already been
  // erased, so it cannot be retried.
  if (!login || login->expires <= clock_()) {
    return error_reply(401, "Unknown or expired sign-in; start again");
  }
  // An unknown e-mail fails here without running OPAQUE, with the same 401 text as a wrong
  // password.
  if (login->user_id.empty() || !opaque::server_finish_login(login->state, *ke3)) {
    return error_reply(401, "Invalid credentials");
  }
  // The user is read again, so one removed since login_start gets 401 rather than tokens.
  auto user = store_.with([&](Store& store) { return store.find_user(login->user_id); });
  if (!user) return store_failure("login", user.error());
  if (!*user) return error_reply(401, "Invalid credentials");
  return issue_tokens(**user);
}

// Exchanges a refresh token: the presented token is taken from the store by its hash and, if it
// was live and its user exists, a new token pair is issued.
Reply Accounts::refresh(std::string_view text) {
  auto body = JsonBody::parse(text);
  if (!body) return body.error();
  auto token = body->string("refresh_token", kMaxTokenBytes);
  if (!token) return token.error();

  // Only the hash is looked up, matching what issue_tokens stored.
  const std::string hash = token_hash(*token);
  const std::int64_t now = unix_seconds(clock_());
  auto grant = store_.with([&](Store& store) -> StoreResult<std::optional<UserRow>> {
    // The take, the purge of tokens expired at now and the user read all run in one with() call; a
    // store error in any of them fails the whole request with 500.
    auto taken = store.take_refresh_token(hash);
    if (!taken) return std::unexpected(taken.error());
    if (auto purged = store.delete_expired_refresh_tokens(now); !purged) {
      return std::unexpected(purged.error());
    }
    // A token whose expires_at equals now already counts as expired, as in login_finish.
    if (!*taken || (*taken)->expires_at <= now) return std::nullopt;
    return store.find_user((*taken)->user_id);
  });
  if (!grant) return store_failure("refresh", grant.error());
  if (!*grant) return error_reply(401, "Invalid refresh token");
  return issue_tokens(**grant);
}

// Signs an access token valid for token_lifetime_ and stores the SHA-256 of a fresh refresh token;
// only the plain token goes to the client.
Reply Accounts::issue_tokens(const UserRow& user) {
  IssuedToken access = jwt_.issue(user.id, user.email, token_lifetime_);
  std::string refresh_token = random_token();
  // With a lifetime of L seconds, a token issued at Unix time T expires at T + L.
  const std::int64_t refresh_expires = unix_seconds(clock_()) + kRefreshTokenLifetime.count();
  auto stored = store_.with([&](Store& store) {
    return store.add_refresh_token(token_hash(refresh_token), user.id, refresh_expires);
  });
  // If storing the hash fails, the signed access token is discarded and the client gets 500 with
  // no tokens.
  if (!stored) return store_failure("token issue", stored.error());
  return json_reply(200, {{"access_token", access.token},
                          {"refresh_token", refresh_token},
                          {"expires_at", access.expires_at}});
}

}  // namespace quillet::server
