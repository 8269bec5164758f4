// Strict deserialization of the wire messages: exact lengths, valid elements.
#include "orvane/opaque/messages.h"

#include <gtest/gtest.h>

#include "orvane/opaque/server.h"
#include "vectors.h"

namespace orvane::opaque {
namespace {

// Feeds a message type's deserializer an empty buffer and buffers one byte shorter and one byte
// longer than its fixed size. Each must be refused with kInvalidLength; the 0x01 filler never gets
// checked because the length is always wrong.
template <typename Message>
void expect_length_checked(const char* name) {
  SCOPED_TRACE(name);
  for (std::size_t size : {std::size_t{0}, Message::kSize - 1, Message::kSize + 1}) {
    auto parsed = Message::deserialize(Bytes(size, 0x01));
    ASSERT_FALSE(parsed) << size;
    EXPECT_EQ(parsed.error().code(), ErrorCode::kInvalidLength);
  }
}

TEST(Messages, SizesMatchTheWireFormat) {
  // Fixed sizes in bytes, so any change to a message layout shows up here.
  EXPECT_EQ(RegistrationRequest::kSize, 32u);
  EXPECT_EQ(RegistrationResponse::kSize, 64u);
  EXPECT_EQ(RegistrationRecord::kSize, 192u);
  EXPECT_EQ(KE1::kSize, 96u);
  EXPECT_EQ(KE2::kSize, 320u);
  EXPECT_EQ(KE3::kSize, 64u);
}

TEST(Messages, WrongLengthsAreRejected) {
  expect_length_checked<RegistrationRequest>("registration request");
  expect_length_checked<RegistrationResponse>("registration response");
  expect_length_checked<RegistrationRecord>("registration record");
  expect_length_checked<KE1>("KE1");
  expect_length_checked<KE2>("KE2");
  expect_length_checked<KE3>("KE3");
  // The length message names both the expected size, 320, and the received size, 12.
  EXPECT_EQ(KE2::deserialize(Bytes(12)).error().message(),
            "invalid KE2 length: expected 320 bytes, got 12");
}

TEST(Messages, InvalidElementsAreRejected) {
  // A KE2 from the RFC 9807 vectors, with one element replaced at a time.
  const Bytes ke2 = testing::from_hex(testing::load_vectors("opaque-ristretto255-sha512.json")[0]
                                          .at("outputs")
                                          .at("KE2")
                                          .get<std::string>());
  // The untouched KE2 must parse, so each failure below comes only from the replaced element.
  ASSERT_TRUE(KE2::deserialize(ke2));
  const Bytes non_canonical =
      testing::from_hex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // Offset 0 is where the evaluated element starts and offset 224 is where the server key share
  // starts. Each replacement is 32 bytes long, and the all-zero element is the identity.
  struct Case {
    std::size_t offset;
    Bytes element;
    const char* message;
  } cases[] = {
      {0, Bytes(32, 0), "invalid KE2 evaluated element: group element is the identity"},
      {0, non_canonical, "invalid KE2 evaluated element: invalid group element encoding"},
      {224, non_canonical, "invalid KE2 server key share: invalid group element encoding"},
  };
  for (const auto& c : cases) {
    Bytes tampered = ke2;
    // Overwrites 32 bytes at the offset in a copy, leaving the vector intact for the next case.
    std::copy(c.element.begin(), c.element.end(), tampered.begin() + c.offset);
    auto parsed = KE2::deserialize(tampered);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code(), ErrorCode::kInvalidElement);
    EXPECT_EQ(parsed.error().message(), c.message);
  }
  // All-zero buffers of the exact size are refused too, so a correct length alone never passes.
  EXPECT_FALSE(RegistrationRequest::deserialize(Bytes(32, 0)));
  EXPECT_FALSE(RegistrationResponse::deserialize(Bytes(64, 0)));
  EXPECT_FALSE(KE1::deserialize(Bytes(96, 0)));
  EXPECT_FALSE(RegistrationRecord::deserialize(Bytes(192, 0)));
}

TEST(Messages, ServerLoginStateRoundTrips) {
  ServerLoginState state;
  // Fills the two fields with different bytes so a dropped or swapped field would change the hex.
  std::fill_n(state.expected_client_mac.data(), kHashSize, 0xaa);
  std::fill_n(state.session_key.data(), kHashSize, 0x55);
  auto restored = ServerLoginState::deserialize(state.serialize().span());
  ASSERT_TRUE(restored);
  EXPECT_EQ(testing::to_hex(restored->serialize().span()),
            testing::to_hex(state.serialize().span()));
  // A 127-byte zero buffer does not restore.
  EXPECT_FALSE(ServerLoginState::deserialize(Bytes(127)));
}

}  // namespace
}  // namespace orvane::opaque
