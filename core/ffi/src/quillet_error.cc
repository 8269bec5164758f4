/*
 * Builds each error's display text from a prefix chosen by its kind plus its message;
 * NotAuthenticated ignores the message, and a kind outside the switch gives the bare message.
 */
#include "quillet_ffi/quillet_error.h"

namespace quillet::ffi {

std::string QuilletError::to_string() const {
  switch (kind) {
    case Kind::AuthFailed:
      return "Authentication failed: " + message;
    case Kind::NotAuthenticated:
      return "Not authenticated \u2014 sign in first";
    case Kind::SyncFailed:
      return "Sync failed: " + message;
    case Kind::DatabaseError:
      return "Database error: " + message;
    case Kind::NetworkError:
      return "Network error: " + message;
  }
  return message;
}

}  // namespace quillet::ffi
