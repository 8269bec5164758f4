/*
 * Loads JSON test-vector files and converts between hex text and byte buffers for the OPAQUE
 * tests. Failures are reported as non-fatal gtest expectations, so the calling test is marked
 * failed but keeps running with an empty object or partial bytes.
 */
#include "vectors.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::opaque::testing {

nlohmann::json load_vectors(std::string_view file_name) {
  const std::string path = std::string(ORVANE_TEST_VECTORS_DIR) + "/" + std::string(file_name);
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  // The test is already marked failed at this point; returning an empty object lets the caller go
  // on instead of having parse throw on a stream that is not open.
  if (!in) return nlohmann::json::object();
  return nlohmann::json::parse(in);
}

Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  EXPECT_EQ(hex.size() % 2, 0u) << hex;
  // The `i + 1 < size` bound stops before a lone last digit, so an odd-length text loses that
  // digit after the size check above has failed.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    EXPECT_TRUE(hi >= 0 && lo >= 0) << hex;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high nibble comes first, in lower case: byte 0x3c gives "3c".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace orvane::opaque::testing
