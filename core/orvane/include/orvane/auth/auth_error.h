#pragma once
// The error of every account operation. The order of the kinds is fixed, and
// each kind's display text is what the user finally reads.

#include <string>

namespace orvane::auth {

struct AuthError {
  enum class Kind {
    AuthFailed,          // "Authentication failed: {}"
    NotAuthenticated,    // "Not authenticated — run `login` first"
    RefreshFailed,       // "Token refresh failed: {}"
    RegistrationFailed,  // "Registration failed: {}"
    Io,                  // "IO error: {}"
    Json,                // "JSON error: {}"
    Http,                // "HTTP error: {}"
  };

  Kind kind;
  std::string detail;  // the payload's text; empty for NotAuthenticated

  static AuthError auth_failed(std::string text) { return {Kind::AuthFailed, std::move(text)}; }
  static AuthError not_authenticated() { return {Kind::NotAuthenticated, {}}; }
  static AuthError refresh_failed(std::string text) {
    return {Kind::RefreshFailed, std::move(text)};
  }
  static AuthError registration_failed(std::string text) {
    return {Kind::RegistrationFailed, std::move(text)};
  }
  static AuthError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static AuthError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static AuthError http(std::string text) { return {Kind::Http, std::move(text)}; }

  // The display text, e.g. "Authentication failed: Invalid credentials".
  std::string to_string() const;

  friend bool operator==(const AuthError&, const AuthError&) = default;
};

}  // namespace orvane::auth
