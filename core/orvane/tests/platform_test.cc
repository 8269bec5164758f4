/*
 * Unit tests for the platform helpers: RFC 3339 formatting of time points and the shape of the
 * current stamp, version-4 UUID text and uniqueness, full Unicode lower-casing, and UTF-8
 * validation. Each test calls the functions directly with fixed inputs and compares exact strings
 * or regex shapes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "orvane/platform/timestamp.h"
#include "orvane/platform/unicode.h"
#include "orvane/platform/uuid.h"

namespace {

using namespace std::chrono;
using orvane::platform::format_rfc3339;

struct StampCase {
  nanoseconds since_epoch;
  const char* expected;
};

TEST(TimestampTest, UsesShortestExactFractionAndPlusZeroOffset) {
  // A leap day, so the formatter's date conversion must accept February 29.
  const sys_days day = 2024y / 2 / 29;
  const nanoseconds base = duration_cast<nanoseconds>(day.time_since_epoch()) + 13h + 5min + 9s;
  // The cases pin the fraction rule: no fraction for a whole second, otherwise 3, 6 or 9 digits,
  // the fewest that show the value exactly. For example, 120ms gives ".120", 100us needs six
  // digits ".000100", and 1ns needs all nine.
  const StampCase cases[] = {
      {base, "2024-02-29T13:05:09+00:00"},
      {base + 120ms, "2024-02-29T13:05:09.120+00:00"},
      {base + 1ms, "2024-02-29T13:05:09.001+00:00"},
      {base + 123456us, "2024-02-29T13:05:09.123456+00:00"},
      {base + 100us, "2024-02-29T13:05:09.000100+00:00"},
      {base + 123456789ns, "2024-02-29T13:05:09.123456789+00:00"},
      {base + 1ns, "2024-02-29T13:05:09.000000001+00:00"},
      {nanoseconds(0), "1970-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(
                  system_clock::time_point(duration_cast<system_clock::duration>(c.since_epoch))),
              c.expected);
  }
}

TEST(TimestampTest, NowHasTheFixedShape) {
  // The optional group admits only the three fraction widths the formatter may choose, and the
  // offset must be "+00:00", never "Z".
  static const std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  EXPECT_TRUE(std::regex_match(orvane::platform::now_rfc3339(), shape));
}

TEST(UuidTest, IsCanonicalVersion4AndUnique) {
  static const std::regex shape(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = orvane::platform::new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // One hundred entries in the set means no two of the hundred generated ids were equal.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UnicodeTest, LowerCasesWithTheFullMapping) {
  using orvane::platform::to_lower_full;
  EXPECT_EQ(to_lower_full("HeLLo"), "hello");
  EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");                 // İ -> i + dot above
  EXPECT_EQ(to_lower_full("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // ΟΣ -> ος (final)
  EXPECT_EQ(to_lower_full("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");  // ΣΟ -> σο
  EXPECT_EQ(to_lower_full("\xC3\x84RGER"), "\xC3\xA4rger");          // ÄRGER
  EXPECT_EQ(to_lower_full(""), "");
  // Bytes that are not valid UTF-8 pass through unchanged instead of making the call fail.
  EXPECT_EQ(to_lower_full("bad \xFF byte"), "bad \xFF byte");
}

TEST(UnicodeTest, ChecksUtf8) {
  using orvane::platform::is_valid_utf8;
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xE2\x82\xAC"));
  // A sequence cut short before its last continuation byte is rejected.
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
}

}  // namespace
