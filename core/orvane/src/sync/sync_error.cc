#include "orvane/sync/sync_error.h"

namespace orvane::sync {

// Conflict ignores detail; the final return covers a kind value outside the listed enumerators.
std::string SyncError::to_string() const {
  switch (kind) {
    case Kind::Network:
      return "Network error: " + detail;
    case Kind::Conflict:
      return "Conflict: local and remote both modified";
    case Kind::Cache:
      return "Cache error: " + detail;
    case Kind::Auth:
      return "Auth error: " + detail;
  }
  return detail;
}

}  // namespace orvane::sync
