#pragma once
// RFC 3339 time stamps in the one form the whole system writes:
// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00" in UTC. The fraction
// appears only when the sub-second part is not zero and uses the shortest of 3,
// 6 or 9 digits that represents it exactly. Stamps in this form compare
// correctly as plain byte strings.

#include <chrono>
#include <string>

namespace orvane::platform {

// Formats `time` (UTC) as above.
std::string format_rfc3339(std::chrono::system_clock::time_point time);

// The current UTC time, formatted as above.
std::string now_rfc3339();

}  // namespace orvane::platform
