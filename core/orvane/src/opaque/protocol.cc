/*
 * Holds the OPAQUE key-schedule helpers shared by the client and server flows: OPRF and
 * Diffie-Hellman key derivation, the randomized password, masking, envelope keys and tag,
 * cleartext credentials, the transcript preamble, and the handshake and MAC keys. Most derivations
 * are HKDF-Expand calls whose info is a nonce followed by a fixed label. Changing any label or
 * field order therefore breaks agreement with the other side. Variable fields carry two-byte
 * big-endian length prefixes, and make_cleartext_credentials and preamble reject inputs over 65535
 * bytes before any prefix is written.
 */
#include "protocol.h"

#include <fmt/format.h>

#include <algorithm>

#include "orvane/opaque/primitives.h"

namespace orvane::opaque::detail {

namespace {

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Writes the low 16 bits big-endian, so 0x0140 becomes the bytes 0x01, 0x40.
void append_u16(Bytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n & 0xff));
}

// I2OSP(len, 2) || bytes; the caller has checked len <= 65535.
void append_prefixed(Bytes& out, ByteView bytes) {
  append_u16(out, bytes.size());
  append(out, bytes);
}

// info = nonce || label, the form of most OPAQUE Expand calls.
Bytes nonce_label(ByteView nonce, std::string_view label) {
  Bytes info(nonce.begin(), nonce.end());
  append(info, as_bytes(label));
  return info;
}

// Expand into a fixed-size secret; the lengths used here are always valid.
template <std::size_t N>
SecretBytes<N> expand(ByteView prk, ByteView info) {
  SecretBytes<N> out;
  (void)hkdf_expand(prk, info, out.span());
  return out;
}

// Derive-Secret(secret, label, transcript_hash) = Expand-Label(secret, label,
// transcript_hash, Nx), with the TLS 1.3 style HkdfLabel of RFC 9807 §6.4.4.
SecretBytes<kHashSize> derive_secret(ByteView secret, std::string_view label, ByteView context) {
  // The info is the output length (2 bytes) || the label length (1 byte) || "OPAQUE-" plus the
  // label || the context length (1 byte) || the context. For example, "OPAQUE-SessionKey" is 17
  // bytes long, so its length byte is 17.
  const std::string full_label = fmt::format("OPAQUE-{}", label);
  Bytes info;
  append_u16(info, kHashSize);
  info.push_back(static_cast<std::uint8_t>(full_label.size()));
  append(info, as_bytes(full_label));
  // The context is either the preamble's SHA-512 hash or empty, so its length fits in one byte.
  info.push_back(static_cast<std::uint8_t>(context.size()));
  append(info, context);
  return expand<kHashSize>(secret, info);
}

}  // namespace

Result<Scalar> derive_oprf_key(ByteView oprf_seed, ByteView credential_identifier) {
  // Builds the per-user OPRF key by expanding the seed with info credential_identifier ||
  // "OprfKey", then running the deterministic key derivation. Only the private scalar is kept.
  const auto seed = expand<kScalarSize>(oprf_seed, nonce_label(credential_identifier, "OprfKey"));
  auto pair = oprf::derive_key_pair(seed.span(), as_bytes("OPAQUE-DeriveKeyPair"));
  if (!pair) return std::unexpected(pair.error());
  return std::move(pair->private_key);
}

Result<oprf::KeyPair> derive_diffie_hellman_key_pair(ByteView seed) {
  return oprf::derive_key_pair(seed, as_bytes("OPAQUE-DeriveDiffieHellmanKeyPair"));
}

Result<SecretBytes<kHashSize>> randomized_password(ByteView password, const Scalar& blind,
                                                   const Element& evaluated_element) {
  auto output = oprf::finalize(password, blind, evaluated_element);
  if (!output) return std::unexpected(output.error());
  // The identity key-stretching function: stretched output == output.
  SecretBuffer ikm({output->span(), output->span()});
  SecretBytes<kHashSize> result;
  hkdf_extract({}, ikm.view(), result.span());
  return result;
}

SecretBytes<kHashSize> masking_key(const SecretBytes<kHashSize>& randomized_password) {
  return expand<kHashSize>(randomized_password.span(), as_bytes("MaskingKey"));
}

void apply_credential_response_pad(ByteView masking_key, const Nonce& masking_nonce,
                                   std::span<std::uint8_t, kMaskedResponseSize> data) {
  // The pad depends only on the masking key and the masking nonce, so the party that masks and the
  // party that unmasks derive the same bytes.
  const auto pad =
      expand<kMaskedResponseSize>(masking_key, nonce_label(masking_nonce, "CredentialResponsePad"));
  for (std::size_t i = 0; i < kMaskedResponseSize; ++i) data[i] ^= pad.data()[i];
}

Bytes CleartextCredentials::serialize() const {
  Bytes out;
  // Reserves room for the server key, two 2-byte length prefixes and both identities.
  out.reserve(kElementSize + 4 + server_identity.size() + client_identity.size());
  append(out, server_public_key);
  append_prefixed(out, server_identity);
  append_prefixed(out, client_identity);
  return out;
}

Result<CleartextCredentials> make_cleartext_credentials(const Element& server_public_key,
                                                        const Element& client_public_key,
                                                        const Parameters& parameters) {
  CleartextCredentials credentials;
  credentials.server_public_key = server_public_key;
  // When parameters omit an identity, the encoding of the matching public key is used instead.
  credentials.server_identity = parameters.server_identity.value_or(
      Bytes(server_public_key.begin(), server_public_key.end()));
  credentials.client_identity = parameters.client_identity.value_or(
      Bytes(client_public_key.begin(), client_public_key.end()));
  if (credentials.server_identity.size() > 65535 || credentials.client_identity.size() > 65535) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "identity longer than 65535 bytes"));
  }
  return credentials;
}

Result<EnvelopeKeys> derive_envelope_keys(const SecretBytes<kHashSize>& randomized_password,
                                          const Nonce& envelope_nonce) {
  const ByteView rwd = randomized_password.span();
  // The seed for the client's static key pair depends on the envelope nonce. The auth and export
  // keys come from the same randomized password under different labels.
  auto seed = expand<kSeedSize>(rwd, nonce_label(envelope_nonce, "PrivateKey"));
  auto pair = derive_diffie_hellman_key_pair(seed.span());
  if (!pair) return std::unexpected(pair.error());
  return EnvelopeKeys{expand<kHashSize>(rwd, nonce_label(envelope_nonce, "AuthKey")),
                      expand<kHashSize>(rwd, nonce_label(envelope_nonce, "ExportKey")),
                      std::move(*pair)};
}

Mac envelope_tag(const SecretBytes<kHashSize>& auth_key, const Nonce& envelope_nonce,
                 const CleartextCredentials& credentials) {
  // The tagged message is the envelope nonce followed by the serialized credentials.
  Bytes message(envelope_nonce.begin(), envelope_nonce.end());
  append(message, credentials.serialize());
  Mac tag{};
  hmac_sha512(auth_key.span(), message, tag);
  return tag;
}

Result<Bytes> preamble(ByteView context, const CleartextCredentials& credentials, const KE1& ke1,
                       const KE2& ke2) {
  if (context.size() > 65535) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "context longer than 65535 bytes"));
  }
  Bytes out;
  // The layout is "OPAQUEv1-", then the prefixed context, the prefixed client identity, KE1, the
  // prefixed server identity, KE2's credential response, the server nonce and the server key
  // share.
  append(out, as_bytes("OPAQUEv1-"));
  append_prefixed(out, context);
  append_prefixed(out, credentials.client_identity);
  append(out, ke1.serialize());
  append_prefixed(out, credentials.server_identity);
  append(out, ke2.credential_response());
  append(out, ke2.server_nonce);
  append(out, ke2.server_public_keyshare);
  return out;
}

HandshakeKeys derive_handshake_keys(ByteView ikm, ByteView preamble) {
  SecretBytes<kHashSize> prk;
  // ikm is the concatenated Diffie-Hellman outputs, extracted with an empty salt. Both secrets are
  // then bound to the SHA-512 hash of the preamble.
  hkdf_extract({}, ikm, prk.span());
  const Mac preamble_hash = sha512(preamble);
  return HandshakeKeys{derive_secret(prk.span(), "HandshakeSecret", preamble_hash),
                       derive_secret(prk.span(), "SessionKey", preamble_hash)};
}

MacKeys derive_mac_keys(const SecretBytes<kHashSize>& handshake_secret) {
  // The MAC keys are derived with an empty context; only their labels set them apart.
  return MacKeys{derive_secret(handshake_secret.span(), "ServerMAC", {}),
                 derive_secret(handshake_secret.span(), "ClientMAC", {})};
}

void transcript_mac(const SecretBytes<kHashSize>& key, ByteView transcript,
                    std::span<std::uint8_t, kHashSize> out) {
  // The MAC is taken over the SHA-512 hash of the transcript, not over the transcript bytes
  // themselves.
  hmac_sha512(key.span(), sha512(transcript), out);
}

// For example, the context "server public key" with an identity error gives "server public key:
// group element is the identity", with the original error code kept.
Error with_context(std::string_view context, const Error& error) {
  return Error(error.code(), fmt::format("{}: {}", context, error.message()));
}

}  // namespace orvane::opaque::detail
