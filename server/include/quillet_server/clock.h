#pragma once
// The server's notion of "now". Token issue and expiry, login-state expiry and
// note time stamps all read it, so a test can move time forward instead of
// sleeping.

#include <chrono>
#include <cstdint>
#include <functional>

namespace quillet::server {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The real UTC clock.
inline Clock system_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

// Whole Unix seconds of `time`.
inline std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace quillet::server
