/*
 * Turns an AuthError into a user-facing message by putting a phrase chosen by its kind in front of
 * its detail text.
 */
#include "orvane/auth/auth_error.h"

namespace orvane::auth {

std::string AuthError::to_string() const {
  switch (kind) {
    case Kind::AuthFailed:
      return "Authentication failed: " + detail;
    case Kind::NotAuthenticated:
      // The detail is ignored for this kind, so the message stays the same whatever detail was
      // set.
      return "Not authenticated \u2014 run `login` first";
    case Kind::RefreshFailed:
      return "Token refresh failed: " + detail;
    case Kind::RegistrationFailed:
      return "Registration failed: " + detail;
    case Kind::Io:
      return "IO error: " + detail;
    case Kind::Json:
      return "JSON error: " + detail;
    case Kind::Http:
      return "HTTP error: " + detail;
  }
  // Reached only when kind holds a value outside the listed enumerators; then the bare detail is
  // returned.
  return detail;
}

}  // namespace orvane::auth
