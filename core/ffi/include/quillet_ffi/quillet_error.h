#pragma once
// The one error type of the client facade, and the only error that crosses
// the language boundary as a value. Inner errors are folded into one of five
// kinds that keep only their display text.

#include <string>

namespace quillet::ffi {

struct QuilletError {
  // The order is fixed: it is the order used across the boundary.
  enum class Kind {
    AuthFailed,        // "Authentication failed: {message}"
    NotAuthenticated,  // "Not authenticated — sign in first"
    SyncFailed,        // "Sync failed: {message}"
    DatabaseError,     // "Database error: {message}"
    NetworkError,      // "Network error: {message}" (produced by no operation)
  };

  Kind kind;
  std::string message;  // empty for NotAuthenticated

  static QuilletError auth_failed(std::string m) { return {Kind::AuthFailed, std::move(m)}; }
  static QuilletError not_authenticated() { return {Kind::NotAuthenticated, {}}; }
  static QuilletError sync_failed(std::string m) { return {Kind::SyncFailed, std::move(m)}; }
  static QuilletError database(std::string m) { return {Kind::DatabaseError, std::move(m)}; }
  static QuilletError network(std::string m) { return {Kind::NetworkError, std::move(m)}; }

  std::string to_string() const;

  friend bool operator==(const QuilletError&, const QuilletError&) = default;
};

}  // namespace quillet::ffi
