/*
 * Holds the signed-in token set for one server and keeps it on disk as auth.json, either under the
 * app's config directory or under an override directory. create builds the HTTP client, normalizes
 * the server URL and takes over saved tokens only when they were saved for that same URL. adopt
 * and save_tokens write the file, and logout clears the tokens in memory and deletes the file. The
 * email and user-ID getters read claims from the access token, and ensure_fresh_token calls
 * refresh when the token is close to expiry.
 */
#include "orvane/auth/auth_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "orvane/auth/jwt.h"
#include "orvane/config.h"
#include "orvane/platform/files.h"

namespace orvane::auth {
namespace {

std::string trim_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// Maps an errno value to its generic-category message text.
std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

// Current wall-clock time in whole seconds since the Unix epoch.
std::uint64_t system_unix_seconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

AuthResult<AuthManager> AuthManager::create(
    std::string_view server_url, std::optional<std::filesystem::path> config_dir_override,
    http::ClientOptions http_options) {
  auto client = http::Client::create(http_options);
  // A failure to build the client is reported as AuthFailed, carrying the client's message.
  if (!client) return std::unexpected(AuthError::auth_failed(client.error().message));
  AuthManager manager(std::move(*client), trim_trailing_slashes(server_url),
                      std::move(config_dir_override));
  // Any problem with the saved sign-in leaves the manager signed out; the file
  // stays as it is.
  if (auto stored = manager.load_tokens(); stored && stored->server_url == manager.server_url_) {
    manager.tokens_ = std::move(stored->tokens);
  }
  return manager;
}

std::filesystem::path AuthManager::token_path() const {
  // An override directory fully replaces the config directory, and the file name stays auth.json.
  if (config_dir_override_) return *config_dir_override_ / "auth.json";
  return config::config_dir(app_name_) / "auth.json";
}

AuthResult<StoredAuth> AuthManager::load_tokens() const {
  auto text = platform::read_text_file(token_path());
  // Read failures become Io errors and parse failures become Json errors, so a caller can tell a
  // missing file from a corrupt one.
  if (!text) return std::unexpected(AuthError::io(text.error().message()));
  auto stored = parse_stored_auth(*text);
  if (!stored) return std::unexpected(AuthError::json(stored.error()));
  return std::move(*stored);
}

AuthResult<void> AuthManager::save_tokens() const {
  // When signed out there is nothing to write, so the existing file is left untouched and
  // NotAuthenticated is returned.
  if (!tokens_) return std::unexpected(AuthError::not_authenticated());
  const auto path = token_path();
  if (path.has_parent_path()) {
    std::error_code ec;
    // The error_code overload does not throw, and a directory that already exists is not an error.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(AuthError::io(ec.message()));
  }
  // The current server URL is stored with the tokens so that create can match them on the next
  // start.
  auto written = platform::write_private_file_atomically(
      path, serialize_stored_auth(StoredAuth{*tokens_, server_url_}));
  if (!written) return std::unexpected(AuthError::io(written.error().message()));
  return {};
}

// Shared by the email and user-ID getters. Any decode failure, whether a malformed token or a
// missing or non-string claim, is reported as AuthFailed with the caller's text.
AuthResult<std::string> AuthManager::claim(std::string_view name, std::string_view failure) const {
  if (!tokens_) return std::unexpected(AuthError::not_authenticated());
  auto value = decode_jwt_claim(tokens_->access_token, name);
  if (!value) return std::unexpected(AuthError::auth_failed(std::string(failure)));
  return *value;
}

AuthResult<std::string> AuthManager::current_email() const {
  return claim("email", "Cannot decode email from token");
}

AuthResult<std::string> AuthManager::current_user_id() const {
  return claim("sub", "Cannot decode user ID from token");
}

AuthResult<void> AuthManager::logout() {
  // The tokens are cleared before the file is touched, so the manager is signed out even if the
  // unlink fails.
  tokens_.reset();
  const auto path = token_path();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};  // no file: nothing to remove
  // unlink, not remove: a folder in the file's place is an error, not removed.
  if (::unlink(path.c_str()) != 0) return std::unexpected(AuthError::io(errno_text(errno)));
  return {};
}

AuthResult<void> AuthManager::adopt(AuthTokens tokens) {
  // The tokens stay in memory even if saving fails, and the save error is returned.
  tokens_ = std::move(tokens);
  return save_tokens();
}

AuthResult<std::string> AuthManager::ensure_fresh_token() {
  if (!tokens_) return std::unexpected(AuthError::not_authenticated());
  // Refreshes when fewer than 300 seconds remain. For example, with now at 1000, an expires_at of
  // 1300 refreshes and 1301 does not. A refresh error is passed through unchanged; otherwise the
  // access token is returned as it stands after any refresh.
  if (clock_() + 300 >= tokens_->expires_at) {
    if (auto refreshed = refresh(); !refreshed) return std::unexpected(refreshed.error());
  }
  return tokens_->access_token;
}

}  // namespace orvane::auth
