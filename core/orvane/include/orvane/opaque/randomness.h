#pragma once
// The random values each protocol step consumes, gathered so that tests can
// replay the RFC 9807 vectors byte for byte. Production code never builds
// these by hand: the functions without a randomness argument call
// `generate()`, which draws from libsodium's randombytes_buf.

#include "orvane/opaque/types.h"

namespace orvane::opaque {

// Client, start of registration.
struct RegistrationRandomness {
  Scalar blind;  // non-zero, below the group order

  static RegistrationRandomness generate();
};

// Client, end of registration.
struct EnvelopeRandomness {
  Nonce envelope_nonce{};

  static EnvelopeRandomness generate();
};

// Client, start of login.
struct ClientLoginRandomness {
  Scalar blind;
  Nonce client_nonce{};
  SecretBytes<kSeedSize> client_keyshare_seed;

  static ClientLoginRandomness generate();
};

// Server, KE2.
struct ServerLoginRandomness {
  Nonce masking_nonce{};
  Nonce server_nonce{};
  SecretBytes<kSeedSize> server_keyshare_seed;

  static ServerLoginRandomness generate();
};

}  // namespace orvane::opaque
