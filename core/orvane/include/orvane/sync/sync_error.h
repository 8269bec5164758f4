#pragma once
// The error vocabulary shared by sync engines built on this library.

#include <string>

namespace orvane::sync {

struct SyncError {
  enum class Kind { Network, Conflict, Cache, Auth };

  Kind kind;
  std::string detail;  // unused for Conflict

  // "Network error: {}", "Conflict: local and remote both modified",
  // "Cache error: {}" or "Auth error: {}".
  std::string to_string() const;
};

}  // namespace orvane::sync
