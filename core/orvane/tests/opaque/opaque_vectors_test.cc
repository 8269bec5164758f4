// RFC 9807 C.1.1, C.1.2 (real) and C.2.1 (fake) OPAQUE-3DH vectors, replayed
// through the public client and server API with the RFC's fixed randomness.
#include <gtest/gtest.h>

#include "orvane/opaque/client.h"
#include "orvane/opaque/server.h"
#include "protocol.h"
#include "vectors.h"

namespace orvane::opaque {
namespace {

using testing::fixed_from_hex;
using testing::from_hex;
using testing::load_vectors;
using testing::to_hex;

// Loads the vector file before each test and turns its hex fields into the typed inputs that the
// client and server API takes.
class OpaqueVectors : public ::testing::Test {
 protected:
  void SetUp() override { vectors_ = load_vectors("opaque-ristretto255-sha512.json"); }

  // Returns a named hex string from one section; at() throws when the key is absent, which fails
  // the test.
  std::string hex(const nlohmann::json& section, const char* key) const {
    return section.at(key).get<std::string>();
  }
  // Decodes a hex field into N bytes wrapped as SecretBytes<N>, the type the randomness structs
  // take for blinds and seeds.
  template <std::size_t N>
  SecretBytes<N> secret(const nlohmann::json& section, const char* key) const {
    return SecretBytes<N>(fixed_from_hex<std::array<std::uint8_t, N>>(hex(section, key)));
  }
  // Context always comes from the configuration section; client and server identities are set only
  // when the vector lists them, otherwise Parameters keeps its defaults.
  Parameters parameters(const nlohmann::json& v) const {
    Parameters p;
    p.context = from_hex(hex(v.at("configuration"), "Context"));
    const auto& in = v.at("inputs");
    if (in.contains("client_identity")) p.client_identity = from_hex(hex(in, "client_identity"));
    if (in.contains("server_identity")) p.server_identity = from_hex(hex(in, "server_identity"));
    return p;
  }
  // Rebuilds the server keys from the vector's seed and private key, then checks the derived
  // public key against the listed one.
  ServerSetup server_setup(const nlohmann::json& in) const {
    auto setup = ServerSetup::from_secrets(from_hex(hex(in, "oprf_seed")),
                                           from_hex(hex(in, "server_private_key")));
    EXPECT_TRUE(setup);
    EXPECT_EQ(to_hex(setup->public_key), hex(in, "server_public_key"));
    return std::move(*setup);
  }
  // Fixed nonces and key-share seed make the server's KE2 reproducible byte for byte instead of
  // random.
  ServerLoginRandomness server_randomness(const nlohmann::json& in) const {
    ServerLoginRandomness r;
    r.masking_nonce = fixed_from_hex<Nonce>(hex(in, "masking_nonce"));
    r.server_nonce = fixed_from_hex<Nonce>(hex(in, "server_nonce"));
    r.server_keyshare_seed = secret<kSeedSize>(in, "server_keyshare_seed");
    return r;
  }

  nlohmann::json vectors_;
};

TEST_F(OpaqueVectors, RealVectorsReproduce) {
  int real = 0;
  for (const auto& v : vectors_) {
    // Only vectors whose name contains Real run here; the final count check stops the test from
    // passing when none match.
    if (v.at("name").get<std::string>().find("Real") == std::string::npos) continue;
    ++real;
    SCOPED_TRACE(v.at("name").get<std::string>());
    const auto& in = v.at("inputs");
    const auto& mid = v.at("intermediates");
    const auto& out = v.at("outputs");
    const Bytes password_bytes = from_hex(hex(in, "password"));
    // Password and credential identifier are hex in the file and become byte-for-byte strings
    // because the API takes strings.
    const std::string password(password_bytes.begin(), password_bytes.end());
    const Bytes id_bytes = from_hex(hex(in, "credential_identifier"));
    const std::string credential_identifier(id_bytes.begin(), id_bytes.end());
    const Parameters params = parameters(v);
    const ServerSetup setup = server_setup(in);

    // Registration.
    auto registration =
        ClientRegistration::start(password, {secret<kScalarSize>(in, "blind_registration")});
    ASSERT_TRUE(registration);
    EXPECT_EQ(to_hex(registration->request().serialize()), hex(out, "registration_request"));
    auto response =
        server_registration_response(setup, registration->request(), credential_identifier);
    ASSERT_TRUE(response);
    EXPECT_EQ(to_hex(response->serialize()), hex(out, "registration_response"));
    auto registered = registration->finish(password, *response, params,
                                           {fixed_from_hex<Nonce>(hex(in, "envelope_nonce"))});
    ASSERT_TRUE(registered);
    EXPECT_EQ(to_hex(registered->record.serialize()), hex(out, "registration_upload"));
    EXPECT_EQ(to_hex(registered->record.client_public_key), hex(mid, "client_public_key"));
    EXPECT_EQ(to_hex(registered->record.masking_key),
              hex(v.at("supplementary_intermediates"), "masking_key"));
    EXPECT_EQ(to_hex(registered->export_key.span()), hex(out, "export_key"));

    // Intermediate values of the internal steps.
    auto oprf_key =
        detail::derive_oprf_key(setup.oprf_seed.span(), as_bytes(credential_identifier));
    ASSERT_TRUE(oprf_key);
    EXPECT_EQ(to_hex(oprf_key->span()), hex(mid, "oprf_key"));
    // Recomputed from the password, the registration blind and the server's evaluated element from
    // the response above.
    auto rwd = detail::randomized_password(
        password_bytes, secret<kScalarSize>(in, "blind_registration"), response->evaluated_message);
    ASSERT_TRUE(rwd);
    EXPECT_EQ(to_hex(rwd->span()), hex(mid, "randomized_password"));
    auto envelope_keys =
        detail::derive_envelope_keys(*rwd, fixed_from_hex<Nonce>(hex(in, "envelope_nonce")));
    ASSERT_TRUE(envelope_keys);
    EXPECT_EQ(to_hex(envelope_keys->auth_key.span()), hex(mid, "auth_key"));
    // The MAC keys come from the vector's listed handshake secret, not from this run's key
    // exchange.
    const auto mac_keys = detail::derive_mac_keys(secret<kHashSize>(mid, "handshake_secret"));
    EXPECT_EQ(to_hex(mac_keys.server_mac_key.span()), hex(mid, "server_mac_key"));
    EXPECT_EQ(to_hex(mac_keys.client_mac_key.span()), hex(mid, "client_mac_key"));

    // Login, through the wire encodings.
    ClientLoginRandomness client_randomness;
    client_randomness.blind = secret<kScalarSize>(in, "blind_login");
    client_randomness.client_nonce = fixed_from_hex<Nonce>(hex(in, "client_nonce"));
    client_randomness.client_keyshare_seed = secret<kSeedSize>(in, "client_keyshare_seed");
    auto login = ClientLogin::start(password, client_randomness);
    ASSERT_TRUE(login);
    EXPECT_EQ(to_hex(login->ke1().serialize()), hex(out, "KE1"));

    // Record and KE1 go through serialize and deserialize, so the server receives exactly the
    // bytes that would cross the wire.
    auto record = RegistrationRecord::deserialize(registered->record.serialize());
    auto ke1 = KE1::deserialize(login->ke1().serialize());
    ASSERT_TRUE(record && ke1);
    auto server = server_start_login(setup, *record, credential_identifier, *ke1, params,
                                     server_randomness(in));
    ASSERT_TRUE(server);
    EXPECT_EQ(to_hex(server->ke2.serialize()), hex(out, "KE2"));

    auto ke2 = KE2::deserialize(server->ke2.serialize());
    ASSERT_TRUE(ke2);
    // Finishing needs the same password and parameters used at registration; the error message is
    // printed if it fails.
    auto finished = login->finish(password, *ke2, params);
    ASSERT_TRUE(finished) << finished.error().message();
    EXPECT_EQ(to_hex(finished->ke3.serialize()), hex(out, "KE3"));
    EXPECT_EQ(to_hex(finished->session_key.span()), hex(out, "session_key"));
    EXPECT_EQ(to_hex(finished->export_key.span()), hex(out, "export_key"));

    auto ke3 = KE3::deserialize(finished->ke3.serialize());
    ASSERT_TRUE(ke3);
    // The server's session key, computed from its saved state and KE3, must match both the
    // client's and the vector's.
    auto server_session_key = server_finish_login(server->state, *ke3);
    ASSERT_TRUE(server_session_key);
    EXPECT_EQ(to_hex(server_session_key->span()), hex(out, "session_key"));
  }
  EXPECT_EQ(real, 2);
}

TEST_F(OpaqueVectors, FakeVectorKe2Reproduces) {
  int fake = 0;
  for (const auto& v : vectors_) {
    // The fake vector has no registration run. Instead, the server gets a record built from the
    // vector's fake client key and masking key.
    if (v.at("name").get<std::string>().find("Fake") == std::string::npos) continue;
    ++fake;
    const auto& in = v.at("inputs");
    const Bytes id_bytes = from_hex(hex(in, "credential_identifier"));
    const std::string credential_identifier(id_bytes.begin(), id_bytes.end());
    const ServerSetup setup = server_setup(in);

    // RFC 9807 §6.3.2.1: fake client key, fake masking key, zero envelope.
    RegistrationRecord fake_record;
    fake_record.client_public_key = fixed_from_hex<Element>(hex(in, "client_public_key"));
    fake_record.masking_key =
        fixed_from_hex<std::array<std::uint8_t, kHashSize>>(hex(in, "masking_key"));
    // KE1 is taken from the vector's inputs because no client runs in the fake case.
    auto ke1 = KE1::deserialize(from_hex(hex(in, "KE1")));
    ASSERT_TRUE(ke1);
    auto server = server_start_login(setup, fake_record, credential_identifier, *ke1, parameters(v),
                                     server_randomness(in));
    ASSERT_TRUE(server);
    // Only KE2 can be compared, since a fake record gives no client finish to run.
    EXPECT_EQ(to_hex(server->ke2.serialize()), hex(v.at("outputs"), "KE2"));
  }
  EXPECT_EQ(fake, 1);
}

}  // namespace
}  // namespace orvane::opaque
