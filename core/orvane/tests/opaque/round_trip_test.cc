// Client and server against each other with real randomness and the empty
// context Quillet uses.
#include <gtest/gtest.h>

#include "orvane/opaque/client.h"
#include "orvane/opaque/server.h"
#include "vectors.h"

namespace orvane::opaque {
namespace {

using testing::to_hex;

// The credential identifier for registration, login and fake records in every test.
constexpr std::string_view kEmail = "alice@example.com";
constexpr std::string_view kPassword = "correct horse battery staple";

// Each test starts from a fresh registration. SetUp registers the password under a newly generated
// server setup and keeps the serialized record and the export key's hex for tests to log in
// against.
class OpaqueRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto registration = ClientRegistration::start(kPassword);
    ASSERT_TRUE(registration);
    // Request and response pass through serialize and deserialize, so the wire encodings are part
    // of every round trip.
    auto request = RegistrationRequest::deserialize(registration->request().serialize());
    ASSERT_TRUE(request);
    auto response = server_registration_response(setup_, *request, kEmail);
    ASSERT_TRUE(response);
    auto finished =
        registration->finish(kPassword, *RegistrationResponse::deserialize(response->serialize()));
    ASSERT_TRUE(finished);
    // Kept serialized so that each login deserializes its own copy.
    record_ = finished->record.serialize();
    export_key_ = to_hex(finished->export_key.span());
  }

  // KE1 from the client and the server's KE2 for it, both through the wire.
  struct Exchange {
    ClientLogin client;
    ServerLoginStart server;
    Bytes ke2;
  };
  // Runs the client's first step and the server's reply for one login. When known_account is
  // false, the server gets no record, as for an unknown account, and must still answer with a KE2.
  Exchange start_login(std::string_view password, bool known_account = true) {
    auto login = ClientLogin::start(password);
    EXPECT_TRUE(login);
    auto ke1 = KE1::deserialize(login->ke1().serialize());
    EXPECT_TRUE(ke1);
    auto record = RegistrationRecord::deserialize(record_);
    EXPECT_TRUE(record);
    // &*record passes the parsed record by address; nullptr selects the unknown-account path.
    auto server = server_start_login(setup_, known_account ? &*record : nullptr, kEmail, *ke1);
    EXPECT_TRUE(server);
    Bytes ke2 = server->ke2.serialize();
    // Client login and server state are moved out so the test can finish both sides.
    return Exchange{std::move(*login), std::move(*server), std::move(ke2)};
  }

  // A new random setup for each test; RestoredSetupAndStateStillComplete swaps in a rebuilt one
  // before logging in.
  ServerSetup setup_ = ServerSetup::generate();
  Bytes record_;
  std::string export_key_;
};

TEST_F(OpaqueRoundTrip, LoginAgreesOnSessionKeyAndExportKey) {
  auto exchange = start_login(kPassword);
  auto finished = exchange.client.finish(kPassword, *KE2::deserialize(exchange.ke2));
  ASSERT_TRUE(finished) << finished.error().message();
  // The login's export key must equal the one from registration for the same password.
  EXPECT_EQ(to_hex(finished->export_key.span()), export_key_);

  auto ke3 = KE3::deserialize(finished->ke3.serialize());
  ASSERT_TRUE(ke3);
  auto session_key = server_finish_login(exchange.server.state, *ke3);
  ASSERT_TRUE(session_key);
  EXPECT_EQ(to_hex(session_key->span()), to_hex(finished->session_key.span()));
}

TEST_F(OpaqueRoundTrip, WrongPasswordFailsAtClientFinish) {
  // Differs from the registered password by one trailing letter.
  auto exchange = start_login("correct horse battery stapler");
  auto finished =
      exchange.client.finish("correct horse battery stapler", *KE2::deserialize(exchange.ke2));
  ASSERT_FALSE(finished);
  // A wrong password surfaces as an envelope that cannot be opened.
  EXPECT_EQ(finished.error().code(), ErrorCode::kEnvelopeRecovery);
  EXPECT_EQ(finished.error().message(), "envelope could not be opened");
}

TEST_F(OpaqueRoundTrip, TamperedKe2FailsCleanly) {
  // Offsets into the serialized KE2: byte 3 lies in the evaluated element, 64 + 5 and 64 + 100 lie
  // in the masked response, and the last byte belongs to the server MAC.
  struct Case {
    const char* what;
    std::size_t offset;
  } cases[] = {
      {"evaluated element", 3},
      {"masked response, server key", 64 + 5},
      {"masked response, envelope", 64 + 100},
      {"server MAC", KE2::kSize - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto exchange = start_login(kPassword);
    exchange.ke2[c.offset] ^= 0x01;
    auto ke2 = KE2::deserialize(exchange.ke2);
    if (!ke2) {  // a flipped element byte is often caught as an invalid encoding
      EXPECT_EQ(ke2.error().code(), ErrorCode::kInvalidElement);
      continue;
    }
    auto finished = exchange.client.finish(kPassword, *ke2);
    ASSERT_FALSE(finished);
    // Either code is accepted because which check fails depends on which byte was hit.
    EXPECT_TRUE(finished.error().code() == ErrorCode::kEnvelopeRecovery ||
                finished.error().code() == ErrorCode::kServerAuthentication)
        << finished.error().message();
  }
  auto exchange = start_login(kPassword);
  // Flipping the high bit of the last byte touches only the server MAC, so this case is pinned to
  // its exact message.
  exchange.ke2.back() ^= 0x80;
  EXPECT_EQ(exchange.client.finish(kPassword, *KE2::deserialize(exchange.ke2)).error().message(),
            "server MAC does not verify");
}

TEST_F(OpaqueRoundTrip, TamperedKe3IsRejectedByServer) {
  auto exchange = start_login(kPassword);
  auto finished = exchange.client.finish(kPassword, *KE2::deserialize(exchange.ke2));
  ASSERT_TRUE(finished);
  KE3 ke3 = finished->ke3;
  // Byte 10 of the client MAC is flipped after the client has finished successfully.
  ke3.client_mac[10] ^= 0x01;
  auto session_key = server_finish_login(exchange.server.state, ke3);
  ASSERT_FALSE(session_key);
  EXPECT_EQ(session_key.error().message(), "client MAC does not verify");
}

TEST_F(OpaqueRoundTrip, UnknownAccountGetsAFakeKe2ThatNeverAuthenticates) {
  auto exchange = start_login(kPassword, /*known_account=*/false);
  // The fake reply has the same size as a real KE2.
  ASSERT_EQ(exchange.ke2.size(), KE2::kSize);
  auto ke2 = KE2::deserialize(exchange.ke2);
  ASSERT_TRUE(ke2);
  auto finished = exchange.client.finish(kPassword, *ke2);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().code(), ErrorCode::kEnvelopeRecovery);

  // Stable per identifier, like a stored record, and distinct across identifiers.
  const Bytes fake = fake_registration_record(setup_, kEmail).serialize();
  EXPECT_EQ(fake, fake_registration_record(setup_, kEmail).serialize());
  EXPECT_NE(fake, fake_registration_record(setup_, "bob@example.com").serialize());
  // The fake record is also well formed on the wire.
  EXPECT_TRUE(RegistrationRecord::deserialize(fake));
}

TEST_F(OpaqueRoundTrip, RestoredSetupAndStateStillComplete) {
  // Rebuilds the setup from its seed and private key; the derived public key must be the same.
  auto restored = ServerSetup::from_secrets(setup_.oprf_seed.span(), setup_.private_key.span());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->public_key, setup_.public_key);
  setup_ = std::move(*restored);

  auto exchange = start_login(kPassword);
  auto finished = exchange.client.finish(kPassword, *KE2::deserialize(exchange.ke2));
  ASSERT_TRUE(finished);
  // The server state is serialized and restored before finishing, so login completes from the
  // restored copy rather than the live object.
  auto state = ServerLoginState::deserialize(exchange.server.state.serialize().span());
  ASSERT_TRUE(state);
  EXPECT_TRUE(server_finish_login(*state, finished->ke3));

  // No setup is built from a zero 32-byte private key, or from a 63-byte seed.
  EXPECT_FALSE(ServerSetup::from_secrets(Bytes(64), Bytes(32, 0)));
  EXPECT_FALSE(ServerSetup::from_secrets(Bytes(63), setup_.private_key.span()));
}

}  // namespace
}  // namespace orvane::opaque
