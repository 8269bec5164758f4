// expand_message_xmd (RFC 9380 K.3) and ristretto255 (RFC 9496 A.1-A.3) vectors.
#include <gtest/gtest.h>
#include <sodium.h>

#include "orvane/opaque/primitives.h"
#include "vectors.h"

namespace orvane::opaque {
namespace {

using testing::from_hex;
using testing::load_vectors;
using testing::to_hex;

// Runs each of the ten vectors with the file's single tag. The output length comes from each
// vector, so different output sizes are covered.
TEST(ExpandMessageXmdVectors, AllReproduce) {
  const auto file = load_vectors("expand-message-xmd-sha512.json");
  const std::string dst = file.at("DST");
  ASSERT_EQ(file.at("tests").size(), 10u);
  for (const auto& test : file.at("tests")) {
    const std::string msg = test.at("msg");
    Bytes out(test.at("len_in_bytes_int").get<std::size_t>());
    ASSERT_TRUE(expand_message_xmd(as_bytes(msg), as_bytes(dst), out));
    // Only the first 16 characters of the message are printed on failure, keeping long messages
    // out of the output.
    EXPECT_EQ(to_hex(out), test.at("uniform_bytes")) << "msg=" << msg.substr(0, 16);
  }
}

TEST(ExpandMessageXmd, RejectsOversizeDstAndOutput) {
  // A 256-byte tag is refused. So is an output of 255 × 64 + 1 = 16,321 bytes, one byte past 255
  // blocks of 64 bytes.
  const std::string long_dst(256, 'd');
  Bytes out(32);
  EXPECT_FALSE(expand_message_xmd({}, as_bytes(long_dst), out));
  Bytes too_long(255 * 64 + 1);
  EXPECT_FALSE(expand_message_xmd({}, as_bytes("DST"), too_long));
}

TEST(Ristretto255Vectors, ElementDerivationFromUniformBytes) {
  const auto file = load_vectors("ristretto255-hash-to-group.json");
  const auto& derivation = file.at("element_derivation");
  for (const auto& v : derivation.at("vectors")) {
    const Bytes input = from_hex(v.at("I").get<std::string>());
    ASSERT_EQ(input.size(), 64u);
    // The input is exactly 64 bytes, as checked just above, and maps to one encoded element.
    EXPECT_EQ(to_hex(element_from_uniform_bytes(std::span<const std::uint8_t, 64>(input))),
              v.at("O"));
  }
  // Different inputs listed together must all map to the same encoded element.
  for (const auto& i : derivation.at("same_output").at("I")) {
    const Bytes input = from_hex(i.get<std::string>());
    EXPECT_EQ(to_hex(element_from_uniform_bytes(std::span<const std::uint8_t, 64>(input))),
              derivation.at("same_output").at("O"));
  }
}

TEST(Ristretto255Vectors, GeneratorMultiplesDecodeAndIdentityIsRejected) {
  const auto file = load_vectors("ristretto255-hash-to-group.json");
  const auto& multiples = file.at("multiples_of_generator").at("B");
  ASSERT_EQ(multiples.size(), 16u);
  for (std::size_t i = 0; i < multiples.size(); ++i) {
    const Bytes encoding = from_hex(multiples[i].get<std::string>());
    auto element = decode_element(encoding);
    // Index 0 holds the identity, which decode_element refuses; every other index i holds i times
    // the generator.
    if (i == 0) {
      ASSERT_FALSE(element);
      EXPECT_EQ(element.error().code(), ErrorCode::kInvalidElement);
      continue;
    }
    ASSERT_TRUE(element) << i;
    // Builds the little-endian scalar i, so i = 3 gives 03 followed by 31 zero bytes. Multiplying
    // the base point by it must give the listed encoding.
    Bytes scalar_bytes(32);
    scalar_bytes[0] = static_cast<std::uint8_t>(i);
    auto product = scalar_mult_base(*decode_scalar(scalar_bytes));
    ASSERT_TRUE(product);
    EXPECT_EQ(to_hex(*product), multiples[i]) << i;
  }
}

TEST(Ristretto255Vectors, InvalidEncodingsAreRejected) {
  const auto file = load_vectors("ristretto255-hash-to-group.json");
  const auto& encodings = file.at("invalid_encodings").at("encodings");
  ASSERT_FALSE(encodings.empty());
  // Every listed invalid encoding must be refused with kInvalidElement; its category is printed on
  // failure.
  for (const auto& e : encodings) {
    auto element = decode_element(from_hex(e.at("encoding").get<std::string>()));
    ASSERT_FALSE(element) << e.at("category");
    EXPECT_EQ(element.error().code(), ErrorCode::kInvalidElement);
  }
}

// Zero, the order itself and all-0xff bytes are refused as scalars, while a 31-byte input is
// refused for its length.
TEST(DecodeScalar, RejectsZeroNonCanonicalAndWrongLength) {
  // The group order L itself is the smallest non-canonical value.
  const Bytes order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  struct Case {
    Bytes bytes;
    ErrorCode code;
  } cases[] = {
      {Bytes(32, 0), ErrorCode::kInvalidScalar},
      {order, ErrorCode::kInvalidScalar},
      {Bytes(32, 0xff), ErrorCode::kInvalidScalar},
      {Bytes(31, 1), ErrorCode::kInvalidLength},
  };
  for (const auto& c : cases) {
    auto scalar = decode_scalar(c.bytes);
    ASSERT_FALSE(scalar) << to_hex(c.bytes);
    EXPECT_EQ(scalar.error().code(), c.code);
  }
  // Lowering the first, least significant byte by one gives the order minus one, the largest
  // canonical scalar, which must decode.
  Bytes below_order = order;
  below_order[0] -= 1;
  EXPECT_TRUE(decode_scalar(below_order));
}

TEST(Hkdf, Sha512ExpandChainsAcrossBlocks) {
  // RFC 5869 test case 1's inputs with SHA-512 (the RFC lists SHA-256 only);
  // expected values from an independent HKDF-SHA512. 100 bytes span two blocks.
  const Bytes ikm(22, 0x0b);
  const Bytes salt = from_hex("000102030405060708090a0b0c");
  const Bytes info = from_hex("f0f1f2f3f4f5f6f7f8f9");
  // 64 bytes is the SHA-512 output size used for the PRK.
  SecretBytes<64> prk;
  hkdf_extract(salt, ikm, prk.span());
  EXPECT_EQ(to_hex(prk.span()),
            "665799823737ded04a88e47e54a5890bb2c3d247c7a4254a8e61350723590a26"
            "c36238127d8661b88cf80ef802d57e2f7cebcf1e00e083848be19929c61b4237");
  Bytes okm(100);
  ASSERT_TRUE(hkdf_expand(prk.span(), info, okm));
  EXPECT_EQ(to_hex(okm),
            "832390086cda71fb47625bb5ceb168e4c8e26a1a16ed34d9fc7fe92c1481579338da362cb8d9f925d7cb"
            "cce0dff7098769cf15959867d571c1715450cb530137be3fb62f3cf32b84feba8f1eb1b563e20d9749b8"
            "640b8264c4b69b14ad5199115e1d609c");
  // 255 blocks of 64 bytes is the most expand may produce; one byte more is refused.
  Bytes too_long(255 * 64 + 1);
  EXPECT_FALSE(hkdf_expand(prk.span(), info, too_long));
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
  const Bytes a{1, 2, 3};
  EXPECT_TRUE(constant_time_equal(a, Bytes{1, 2, 3}));
  EXPECT_FALSE(constant_time_equal(a, Bytes{1, 2, 4}));
  // A shorter input with an equal prefix still compares unequal.
  EXPECT_FALSE(constant_time_equal(a, Bytes{1, 2}));
}

}  // namespace
}  // namespace orvane::opaque
