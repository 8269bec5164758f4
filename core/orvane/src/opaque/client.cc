/*
 * Runs the client side of OPAQUE registration and login. Each flow takes two calls. start blinds
 * the password with an OPRF scalar and returns an object that holds the blind and the first
 * message; for login it also holds the ephemeral key-share secret. finish is then called on that
 * object with the same password and the server's reply. The overloads without randomness draw
 * fresh values through generate(), while the explicit overloads let callers inject blinds, nonces
 * and seeds. Every step returns a Result, and the first error ends the call, either as it came or
 * with context added.
 */
#include "orvane/opaque/client.h"

#include <algorithm>

#include "orvane/opaque/oprf.h"
#include "orvane/opaque/primitives.h"
#include "protocol.h"

namespace orvane::opaque {

namespace {

// Checks an injected blind the way a decoded scalar is checked.
Result<Scalar> checked_blind(const Scalar& blind) { return decode_scalar(blind.span()); }

}  // namespace

Result<ClientRegistration> ClientRegistration::start(std::string_view password) {
  return start(password, RegistrationRandomness::generate());
}

// Runs the injected blind through decode_scalar, so a zero or non-canonical value fails with the
// same error as bad wire data. The checked blind is stored because finish needs the same scalar to
// unblind the server's evaluation.
Result<ClientRegistration> ClientRegistration::start(std::string_view password,
                                                     const RegistrationRandomness& randomness) {
  auto blind = checked_blind(randomness.blind);
  if (!blind) return std::unexpected(blind.error());
  auto blinded = oprf::blind(as_bytes(password), *blind);
  if (!blinded) return std::unexpected(blinded.error());
  return ClientRegistration(std::move(*blind), RegistrationRequest{*blinded});
}

Result<ClientRegistrationResult> ClientRegistration::finish(std::string_view password,
                                                            const RegistrationResponse& response,
                                                            const Parameters& parameters) const {
  return finish(password, response, parameters, EnvelopeRandomness::generate());
}

// Unblinds the server's evaluated element into the randomized password, then derives the envelope
// keys and the client's static key pair under the envelope nonce. The record keeps the client
// public key, a masking key from the same randomized password, and the nonce with an HMAC tag over
// the cleartext credentials, so login can rederive and verify exactly these values.
Result<ClientRegistrationResult> ClientRegistration::finish(
    std::string_view password, const RegistrationResponse& response, const Parameters& parameters,
    const EnvelopeRandomness& randomness) const {
  auto rwd = detail::randomized_password(as_bytes(password), blind_, response.evaluated_message);
  if (!rwd) return std::unexpected(rwd.error());
  auto keys = detail::derive_envelope_keys(*rwd, randomness.envelope_nonce);
  if (!keys) return std::unexpected(keys.error());
  // This key is stored in the record and also stands in as the client identity inside the
  // credentials when parameters give none.
  const Element& client_public_key = keys->client_key_pair.public_key;
  auto credentials =
      detail::make_cleartext_credentials(response.server_public_key, client_public_key, parameters);
  if (!credentials) return std::unexpected(credentials.error());

  ClientRegistrationResult result;
  result.record.client_public_key = client_public_key;
  const auto masking_key = detail::masking_key(*rwd);
  // Copies the derived secret into the record's plain array field, since the record is serialized
  // and sent to the server.
  std::copy_n(masking_key.data(), kHashSize, result.record.masking_key.begin());
  result.record.envelope.nonce = randomness.envelope_nonce;
  result.record.envelope.auth_tag =
      detail::envelope_tag(keys->auth_key, randomness.envelope_nonce, *credentials);
  // The export key comes from the same randomized password and envelope nonce that login uses, so
  // both return the same value when the server evaluates with the same OPRF key.
  result.export_key = std::move(keys->export_key);
  return result;
}

Result<ClientLogin> ClientLogin::start(std::string_view password) {
  return start(password, ClientLoginRandomness::generate());
}

// Besides blinding, derives an ephemeral Diffie-Hellman key pair from the injected seed. KE1 is
// kept in the object because finish reserializes it into the transcript preamble.
Result<ClientLogin> ClientLogin::start(std::string_view password,
                                       const ClientLoginRandomness& randomness) {
  auto blind = checked_blind(randomness.blind);
  if (!blind) return std::unexpected(blind.error());
  auto blinded = oprf::blind(as_bytes(password), *blind);
  if (!blinded) return std::unexpected(blinded.error());
  auto keyshare = detail::derive_diffie_hellman_key_pair(randomness.client_keyshare_seed.span());
  if (!keyshare) return std::unexpected(keyshare.error());
  KE1 ke1{*blinded, randomness.client_nonce, keyshare->public_key};
  return ClientLogin(std::move(*blind), std::move(keyshare->private_key), ke1);
}

Result<ClientLoginResult> ClientLogin::finish(std::string_view password, const KE2& ke2,
                                              const Parameters& parameters) const {
  // RecoverCredentials (RFC 9807 §6.3.2.2).
  auto rwd = detail::randomized_password(as_bytes(password), blind_, ke2.evaluated_message);
  if (!rwd) return std::unexpected(rwd.error());
  const auto masking_key = detail::masking_key(*rwd);
  // Copies the masked bytes into wiped storage and XORs the pad over them in place. XOR is its own
  // inverse, so the same helper masks on one side and unmasks here.
  SecretBytes<kMaskedResponseSize> unmasked(ke2.masked_response);
  detail::apply_credential_response_pad(masking_key.span(), ke2.masking_nonce, unmasked.span());
  const auto fields = unmasked.span();
  Element server_public_key{};
  Nonce envelope_nonce{};
  Mac auth_tag{};
  // The unmasked layout is the server public key, then the envelope nonce, then the auth tag, at
  // fixed offsets. With a wrong password these bytes are garbage, and the tag check below rejects
  // them.
  std::copy_n(fields.begin(), kElementSize, server_public_key.begin());
  std::copy_n(fields.begin() + kElementSize, kNonceSize, envelope_nonce.begin());
  std::copy_n(fields.begin() + kElementSize + kNonceSize, kHashSize, auth_tag.begin());

  // Recover (RFC 9807 §4.1.3).
  auto keys = detail::derive_envelope_keys(*rwd, envelope_nonce);
  if (!keys) return std::unexpected(keys.error());
  auto credentials = detail::make_cleartext_credentials(
      server_public_key, keys->client_key_pair.public_key, parameters);
  if (!credentials) return std::unexpected(credentials.error());
  // Recomputes the tag from keys derived from this password and the recovered nonce. A wrong
  // password and a tampered response both end in the same kEnvelopeRecovery error.
  const Mac expected_tag = detail::envelope_tag(keys->auth_key, envelope_nonce, *credentials);
  if (!constant_time_equal(expected_tag, auth_tag)) {
    return std::unexpected(Error(ErrorCode::kEnvelopeRecovery, "envelope could not be opened"));
  }
  // Authentic now, but still must be a usable element.
  if (auto valid = decode_element(server_public_key); !valid) {
    return std::unexpected(detail::with_context("server public key", valid.error()));
  }

  // AuthClientFinalize (RFC 9807 §6.4.3).
  SecretBytes<3 * kElementSize> ikm;
  auto dh = ikm.span();
  if (auto ok =
          scalar_mult(keyshare_secret_, ke2.server_public_keyshare, dh.subspan<0, kElementSize>());
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = scalar_mult(keyshare_secret_, server_public_key,
                            dh.subspan<kElementSize, kElementSize>());
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = scalar_mult(keys->client_key_pair.private_key, ke2.server_public_keyshare,
                            dh.subspan<2 * kElementSize, kElementSize>());
      !ok) {
    return std::unexpected(ok.error());
  }
  // The preamble binds the context, both identities, KE1 and the public parts of KE2, so changing
  // any of them changes every key and MAC derived below.
  auto transcript = detail::preamble(parameters.context, *credentials, ke1_, ke2);
  if (!transcript) return std::unexpected(transcript.error());
  auto handshake = detail::derive_handshake_keys(ikm.span(), *transcript);
  const auto mac_keys = detail::derive_mac_keys(handshake.handshake_secret);
  Mac expected_server_mac{};
  detail::transcript_mac(mac_keys.server_mac_key, *transcript, expected_server_mac);
  // The server MAC is checked before any output is produced, so on failure neither a session key
  // nor KE3 is returned.
  if (!constant_time_equal(expected_server_mac, ke2.server_mac)) {
    return std::unexpected(Error(ErrorCode::kServerAuthentication, "server MAC does not verify"));
  }
  // The client MAC then covers the preamble followed by the server MAC, which confirms to the
  // server which server MAC the client accepted.
  transcript->insert(transcript->end(), expected_server_mac.begin(), expected_server_mac.end());

  ClientLoginResult result;
  detail::transcript_mac(mac_keys.client_mac_key, *transcript, result.ke3.client_mac);
  result.session_key = std::move(handshake.session_key);
  result.export_key = std::move(keys->export_key);
  return result;
}

}  // namespace orvane::opaque
