#pragma once
// The OPAQUE-3DH wire messages (RFC 9807 §5.1, §6.1) for ristretto255 and
// SHA-512, with their fixed sizes. `deserialize` is strict: a wrong length or
// a group element that is not a canonical, non-identity encoding is an error.

#include <array>
#include <cstddef>

#include "orvane/opaque/error.h"
#include "orvane/opaque/types.h"

namespace orvane::opaque {

// Client → server, registration: the blinded password.
struct RegistrationRequest {
  static constexpr std::size_t kSize = kElementSize;  // 32
  Element blinded_message{};

  Bytes serialize() const;
  static Result<RegistrationRequest> deserialize(ByteView bytes);
};

// Server → client, registration: OPRF evaluation and the server's public key.
struct RegistrationResponse {
  static constexpr std::size_t kSize = 2 * kElementSize;  // 64
  Element evaluated_message{};
  Element server_public_key{};

  Bytes serialize() const;
  static Result<RegistrationResponse> deserialize(ByteView bytes);
};

// The client's sealed credentials: a nonce and a MAC over the cleartext
// credentials (the private key itself is re-derived, not stored).
struct Envelope {
  Nonce nonce{};
  Mac auth_tag{};
};

// Client → server, end of registration; what the server stores per account.
struct RegistrationRecord {
  static constexpr std::size_t kSize = kElementSize + kHashSize + kEnvelopeSize;  // 192
  Element client_public_key{};
  std::array<std::uint8_t, kHashSize> masking_key{};
  Envelope envelope{};

  Bytes serialize() const;
  static Result<RegistrationRecord> deserialize(ByteView bytes);
};

// Client → server, login: credential request and the client's key share.
struct KE1 {
  static constexpr std::size_t kSize = kElementSize + kNonceSize + kElementSize;  // 96
  Element blinded_message{};
  Nonce client_nonce{};
  Element client_public_keyshare{};

  Bytes serialize() const;
  static Result<KE1> deserialize(ByteView bytes);
};

// Server → client, login: masked credential response and the server's
// authenticated key share.
struct KE2 {
  static constexpr std::size_t kCredentialResponseSize =
      kElementSize + kNonceSize + kMaskedResponseSize;  // 192
  static constexpr std::size_t kSize =
      kCredentialResponseSize + kNonceSize + kElementSize + kHashSize;  // 320
  Element evaluated_message{};
  Nonce masking_nonce{};
  std::array<std::uint8_t, kMaskedResponseSize> masked_response{};
  Nonce server_nonce{};
  Element server_public_keyshare{};
  Mac server_mac{};

  Bytes serialize() const;
  static Result<KE2> deserialize(ByteView bytes);
  // evaluated_message || masking_nonce || masked_response, as in the transcript.
  std::array<std::uint8_t, kCredentialResponseSize> credential_response() const;
};

// Client → server, login: the client's MAC over the transcript.
struct KE3 {
  static constexpr std::size_t kSize = kHashSize;  // 64
  Mac client_mac{};

  Bytes serialize() const;
  static Result<KE3> deserialize(ByteView bytes);
};

}  // namespace orvane::opaque
