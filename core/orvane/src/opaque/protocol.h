#pragma once
// Steps of RFC 9807 shared by the client and server roles: key derivations,
// the envelope, credential masking and the 3DH key schedule. Internal to
// orvane_core (tests include it to check the RFC's intermediate values).

#include <array>
#include <string_view>

#include "orvane/opaque/error.h"
#include "orvane/opaque/messages.h"
#include "orvane/opaque/oprf.h"
#include "orvane/opaque/parameters.h"
#include "orvane/opaque/types.h"

namespace orvane::opaque::detail {

// RFC 9807 §5.2.2: the per-credential OPRF key from the server's seed.
Result<Scalar> derive_oprf_key(ByteView oprf_seed, ByteView credential_identifier);

// DeriveDiffieHellmanKeyPair (RFC 9807 §6.4.2).
Result<oprf::KeyPair> derive_diffie_hellman_key_pair(ByteView seed);

// Finalize, identity stretching, then Extract("", output || stretched).
Result<SecretBytes<kHashSize>> randomized_password(ByteView password, const Scalar& blind,
                                                   const Element& evaluated_element);

// Expand(randomized_password, "MaskingKey", Nh).
SecretBytes<kHashSize> masking_key(const SecretBytes<kHashSize>& randomized_password);

// XORs `data` with Expand(masking_key, masking_nonce || "CredentialResponsePad", 128);
// masks and unmasks alike.
void apply_credential_response_pad(ByteView masking_key, const Nonce& masking_nonce,
                                   std::span<std::uint8_t, kMaskedResponseSize> data);

// CleartextCredentials (RFC 9807 §4.1.1) with the identities resolved.
struct CleartextCredentials {
  Element server_public_key{};
  Bytes server_identity;
  Bytes client_identity;

  Bytes serialize() const;
};

// Fails when an identity is longer than 65535 bytes.
Result<CleartextCredentials> make_cleartext_credentials(const Element& server_public_key,
                                                        const Element& client_public_key,
                                                        const Parameters& parameters);

// What the envelope nonce and randomized password determine (RFC 9807 §4.1.2).
struct EnvelopeKeys {
  SecretBytes<kHashSize> auth_key;
  SecretBytes<kHashSize> export_key;
  oprf::KeyPair client_key_pair;
};

Result<EnvelopeKeys> derive_envelope_keys(const SecretBytes<kHashSize>& randomized_password,
                                          const Nonce& envelope_nonce);

// MAC(auth_key, envelope_nonce || cleartext_credentials).
Mac envelope_tag(const SecretBytes<kHashSize>& auth_key, const Nonce& envelope_nonce,
                 const CleartextCredentials& credentials);

// The 3DH transcript prefix (RFC 9807 §6.4.3). Fails for a context over
// 65535 bytes.
Result<Bytes> preamble(ByteView context, const CleartextCredentials& credentials, const KE1& ke1,
                       const KE2& ke2);

// RFC 9807 §6.4.4, split where the vectors print intermediate values.
struct HandshakeKeys {
  SecretBytes<kHashSize> handshake_secret;
  SecretBytes<kHashSize> session_key;
};
HandshakeKeys derive_handshake_keys(ByteView ikm, ByteView preamble);

struct MacKeys {
  SecretBytes<kHashSize> server_mac_key;  // Km2
  SecretBytes<kHashSize> client_mac_key;  // Km3
};
MacKeys derive_mac_keys(const SecretBytes<kHashSize>& handshake_secret);

// MAC(key, Hash(transcript)) into `out`.
void transcript_mac(const SecretBytes<kHashSize>& key, ByteView transcript,
                    std::span<std::uint8_t, kHashSize> out);

// Prefixes the message of `error` with `context`, keeping its code.
Error with_context(std::string_view context, const Error& error);

}  // namespace orvane::opaque::detail
