/*
 * Checks the Base64 codecs: standard padded encoding against RFC 4648 test vectors, a URL-safe
 * unpadded variant, and strict decoders. These reject wrong length, wrong or missing padding,
 * nonzero leftover bits, the other alphabet, and any whitespace or stray character, using one
 * fixed error text.
 */
#include "orvane/encoding/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::encoding {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesRfc4648Examples) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

TEST(Base64, StandardDecodingIsStrict) {
  EXPECT_EQ(*base64_decode("QQ=="), bytes_of("A"));
  EXPECT_EQ(*base64_decode("+/8="), (std::vector<std::uint8_t>{0xfb, 0xff}));
  // "QR==" differs from "QQ==" only in leftover bits beyond the one decoded byte, so it is
  // rejected. "QQ" lacks padding and "-_8=" uses the URL-safe alphabet.
  for (std::string_view bad :
       {"QQ=", "QR==", "QQ", "QQ===", "-_8=", "QQ==\n", " QQ==", "QQ==QQ==", "Q", "Zm9v!"}) {
    auto decoded = base64_decode(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_EQ(decoded.error(), "invalid Base64 input");
  }
}

TEST(Base64, UrlSafeIsUnpaddedAndStrict) {
  const std::vector<std::uint8_t> data{0xfb, 0xff};
  EXPECT_EQ(base64url_encode(data), "-_8");
  EXPECT_EQ(*base64url_decode("-_8"), data);
  EXPECT_EQ(*base64url_decode("QQ"), bytes_of("A"));
  // The URL-safe decoder rejects padding and the standard alphabet's + and /.
  for (std::string_view bad : {"QQ==", "+/8", "QR", "Q"}) {
    EXPECT_FALSE(base64url_decode(bad)) << bad;
  }
}

TEST(Base64, BinaryRoundTrip) {
  // All 256 byte values must survive both round trips.
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
  EXPECT_EQ(*base64url_decode(base64url_encode(all)), all);
}

}  // namespace
}  // namespace orvane::encoding
