/*
 * Implements the server side of OPAQUE on ristretto255. ServerSetup holds the long-term OPRF seed
 * and key pair. Registration evaluates the client's blinded element under a key derived from that
 * seed and the credential identifier. Login repeats that evaluation, masks the stored envelope,
 * runs the 3DH exchange and keeps the expected client MAC and session key in a ServerLoginState.
 * server_finish_login releases that key only when the client's KE3 MAC matches. An unknown
 * identifier is answered from a fake record derived deterministically from the seed.
 */
#include "orvane/opaque/server.h"

#include <sodium.h>

#include <algorithm>

#include "orvane/opaque/oprf.h"
#include "orvane/opaque/primitives.h"
#include "orvane/platform/sodium.h"
#include "protocol.h"

namespace orvane::opaque {

namespace {

// Builds HKDF info as the raw identifier bytes followed by the label, with no separator or length
// prefix; identifier "bob" with label "FakeMaskingKey" gives "bobFakeMaskingKey".
Bytes identifier_label(std::string_view credential_identifier, std::string_view label) {
  Bytes info(credential_identifier.begin(), credential_identifier.end());
  const ByteView label_bytes = as_bytes(label);
  info.insert(info.end(), label_bytes.begin(), label_bytes.end());
  return info;
}

}  // namespace

ServerSetup ServerSetup::generate() {
  platform::ensure_sodium();
  ServerSetup setup;
  randombytes_buf(setup.oprf_seed.data(), setup.oprf_seed.size());
  crypto_core_ristretto255_scalar_random(setup.private_key.data());
  setup.public_key = *scalar_mult_base(setup.private_key);  // non-zero scalar: cannot fail
  return setup;
}

// The public key is recomputed from the private scalar rather than stored, so the two cannot
// disagree; decode errors are prefixed with "server private key".
Result<ServerSetup> ServerSetup::from_secrets(ByteView oprf_seed, ByteView private_key) {
  if (oprf_seed.size() != kOprfSeedSize) {
    return std::unexpected(Error(ErrorCode::kInvalidLength, "invalid OPRF seed length"));
  }
  auto scalar = decode_scalar(private_key);
  if (!scalar) return std::unexpected(detail::with_context("server private key", scalar.error()));
  ServerSetup setup;
  setup.oprf_seed = SecretBytes<kOprfSeedSize>(oprf_seed.first<kOprfSeedSize>());
  setup.public_key = *scalar_mult_base(*scalar);
  setup.private_key = std::move(*scalar);
  return setup;
}

// Login calls this too, so under one seed a given identifier always maps to the same OPRF key and
// evaluates a blinded message identically in both flows.
Result<RegistrationResponse> server_registration_response(const ServerSetup& setup,
                                                          const RegistrationRequest& request,
                                                          std::string_view credential_identifier) {
  auto oprf_key = detail::derive_oprf_key(setup.oprf_seed.span(), as_bytes(credential_identifier));
  if (!oprf_key) return std::unexpected(oprf_key.error());
  auto evaluated = oprf::blind_evaluate(*oprf_key, request.blinded_message);
  if (!evaluated) return std::unexpected(evaluated.error());
  return RegistrationResponse{*evaluated, setup.public_key};
}

// Layout is the expected client MAC followed by the session key; deserialize reads the same order
// back.
SecretBytes<ServerLoginState::kSize> ServerLoginState::serialize() const {
  SecretBytes<kSize> out;
  std::copy_n(expected_client_mac.data(), kHashSize, out.data());
  std::copy_n(session_key.data(), kHashSize, out.data() + kHashSize);
  return out;
}

// Anything other than exactly kSize bytes is rejected before any field is read.
Result<ServerLoginState> ServerLoginState::deserialize(ByteView bytes) {
  if (bytes.size() != kSize) {
    return std::unexpected(Error(ErrorCode::kInvalidLength, "invalid server login state length"));
  }
  ServerLoginState state;
  state.expected_client_mac = SecretBytes<kHashSize>(bytes.first<kHashSize>());
  state.session_key = SecretBytes<kHashSize>(bytes.subspan<kHashSize, kHashSize>());
  return state;
}

// A null record marks an unknown account, and the fake record takes its place in the overload
// below, which takes the randomness explicitly.
Result<ServerLoginStart> server_start_login(const ServerSetup& setup,
                                            const RegistrationRecord* record,
                                            std::string_view credential_identifier, const KE1& ke1,
                                            const Parameters& parameters) {
  const auto randomness = ServerLoginRandomness::generate();
  // Built for known accounts too, so both paths cost the same time.
  const RegistrationRecord fake = fake_registration_record(setup, credential_identifier);
  return server_start_login(setup, record != nullptr ? *record : fake, credential_identifier, ke1,
                            parameters, randomness);
}

Result<ServerLoginStart> server_start_login(const ServerSetup& setup,
                                            const RegistrationRecord& record,
                                            std::string_view credential_identifier, const KE1& ke1,
                                            const Parameters& parameters,
                                            const ServerLoginRandomness& randomness) {
  // CreateCredentialResponse (RFC 9807 §6.3.2.1).
  auto response = server_registration_response(setup, RegistrationRequest{ke1.blinded_message},
                                               credential_identifier);
  if (!response) return std::unexpected(response.error());
  ServerLoginStart start;
  KE2& ke2 = start.ke2;
  ke2.evaluated_message = response->evaluated_message;
  ke2.masking_nonce = randomness.masking_nonce;
  // masked_response is server public key || envelope nonce || auth tag, written in that order and
  // then XORed in place with the pad keyed by the record's masking key.
  auto it =
      std::copy(setup.public_key.begin(), setup.public_key.end(), ke2.masked_response.begin());
  it = std::copy(record.envelope.nonce.begin(), record.envelope.nonce.end(), it);
  std::copy(record.envelope.auth_tag.begin(), record.envelope.auth_tag.end(), it);
  // The client recomputes the same masking key from its password and calls this same XOR to
  // unmask.
  detail::apply_credential_response_pad(record.masking_key, ke2.masking_nonce, ke2.masked_response);

  // AuthServerRespond (RFC 9807 §6.4.3).
  auto credentials =
      detail::make_cleartext_credentials(setup.public_key, record.client_public_key, parameters);
  // Fails when an identity exceeds 65535 bytes, before any Diffie-Hellman work.
  if (!credentials) return std::unexpected(credentials.error());
  // The ephemeral keyshare comes only from the seed in randomness, so fixed randomness gives a
  // fixed KE2.
  auto keyshare = detail::derive_diffie_hellman_key_pair(randomness.server_keyshare_seed.span());
  if (!keyshare) return std::unexpected(keyshare.error());
  ke2.server_nonce = randomness.server_nonce;
  ke2.server_public_keyshare = keyshare->public_key;

  // ikm concatenates three DH outputs in order: server ephemeral with client ephemeral, server
  // static with client ephemeral, and server ephemeral with client static. The client must build
  // the same order.
  SecretBytes<3 * kElementSize> ikm;
  auto dh = ikm.span();
  if (auto ok = scalar_mult(keyshare->private_key, ke1.client_public_keyshare,
                            dh.subspan<0, kElementSize>());
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = scalar_mult(setup.private_key, ke1.client_public_keyshare,
                            dh.subspan<kElementSize, kElementSize>());
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = scalar_mult(keyshare->private_key, record.client_public_key,
                            dh.subspan<2 * kElementSize, kElementSize>());
      !ok) {
    return std::unexpected(ok.error());
  }
  // Built only after every KE2 field except server_mac is set, since the preamble covers KE1 and
  // KE2 as sent.
  auto transcript = detail::preamble(parameters.context, *credentials, ke1, ke2);
  if (!transcript) return std::unexpected(transcript.error());
  auto handshake = detail::derive_handshake_keys(ikm.span(), *transcript);
  const auto mac_keys = detail::derive_mac_keys(handshake.handshake_secret);
  detail::transcript_mac(mac_keys.server_mac_key, *transcript, ke2.server_mac);
  // The client MAC is computed over preamble || server_mac, so server_mac must be appended first.
  transcript->insert(transcript->end(), ke2.server_mac.begin(), ke2.server_mac.end());
  detail::transcript_mac(mac_keys.client_mac_key, *transcript,
                         start.state.expected_client_mac.span());
  // The session key leaves the state only through server_finish_login after the client MAC
  // matches.
  start.state.session_key = std::move(handshake.session_key);
  return start;
}

// The same seed and identifier always give the same client public key and masking key, so repeated
// logins for an unknown identifier stay consistent.
RegistrationRecord fake_registration_record(const ServerSetup& setup,
                                            std::string_view credential_identifier) {
  // Labels end differently from "OprfKey", so these never collide with the
  // OPRF key derivation for any identifier.
  const ByteView seed = setup.oprf_seed.span();
  RegistrationRecord record;
  SecretBytes<kSeedSize> key_seed;
  (void)hkdf_expand(seed, identifier_label(credential_identifier, "FakeClientKeySeed"),
                    key_seed.span());
  // Fails only with probability ~2^-2000 (256 zero scalars in a row).
  if (auto pair = detail::derive_diffie_hellman_key_pair(key_seed.span())) {
    record.client_public_key = pair->public_key;
  }
  (void)hkdf_expand(seed, identifier_label(credential_identifier, "FakeMaskingKey"),
                    record.masking_key);
  return record;  // the envelope stays all zeros
}

Result<SecretBytes<kHashSize>> server_finish_login(const ServerLoginState& state, const KE3& ke3) {
  // The comparison runs in constant time, and a mismatch returns an error instead of the session
  // key.
  if (!constant_time_equal(state.expected_client_mac.span(), ke3.client_mac)) {
    return std::unexpected(Error(ErrorCode::kClientAuthentication, "client MAC does not verify"));
  }
  return state.session_key;
}

}  // namespace orvane::opaque
