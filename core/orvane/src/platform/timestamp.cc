/*
 * Formats a system_clock time as RFC 3339 in UTC with a "+00:00" offset, trimming the fraction to
 * zero, three, six or nine digits.
 */
#include "orvane/platform/timestamp.h"

#include <fmt/format.h>

#include <cstdint>

namespace orvane::platform {

std::string format_rfc3339(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // floor rather than truncation keeps pre-1970 times in the correct day with a non-negative time
  // of day.
  const auto day = floor<days>(since_epoch);
  const year_month_day date{sys_days{day}};
  const auto in_day = since_epoch - day;
  const hh_mm_ss clock{floor<seconds>(in_day)};
  const auto nanos = static_cast<std::int64_t>((in_day - floor<seconds>(in_day)).count());

  std::string fraction;
  // For example, 250,000,000 ns gives ".250", 1,500,000 ns gives ".001500" and 7 ns gives
  // ".000000007".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      fraction = fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      fraction = fmt::format(".{:06}", nanos / 1'000);
    } else {
      fraction = fmt::format(".{:09}", nanos);
    }
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     fraction);
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

}  // namespace orvane::platform
