/*
 * Produces the fresh secrets each login and registration step needs: blinds are random
 * ristretto255 scalars, while nonces and keyshare seeds are filled with random bytes. Both helpers
 * initialise libsodium first, so generate() may run before any other setup.
 */
#include "orvane/opaque/randomness.h"

#include <sodium.h>

#include "orvane/platform/sodium.h"

namespace orvane::opaque {

namespace {

Scalar random_scalar() {
  platform::ensure_sodium();
  Scalar scalar;
  crypto_core_ristretto255_scalar_random(scalar.data());  // uniform in [1, order)
  return scalar;
}

// Works on any buffer exposing data() and size(), such as the fixed-size nonce and seed arrays
// filled below.
template <typename Buffer>
void fill(Buffer& buffer) {
  platform::ensure_sodium();
  randombytes_buf(buffer.data(), buffer.size());
}

}  // namespace

RegistrationRandomness RegistrationRandomness::generate() { return {random_scalar()}; }

EnvelopeRandomness EnvelopeRandomness::generate() {
  EnvelopeRandomness r;
  fill(r.envelope_nonce);
  return r;
}

ClientLoginRandomness ClientLoginRandomness::generate() {
  ClientLoginRandomness r;
  r.blind = random_scalar();
  fill(r.client_nonce);
  fill(r.client_keyshare_seed);
  return r;
}

ServerLoginRandomness ServerLoginRandomness::generate() {
  ServerLoginRandomness r;
  fill(r.masking_nonce);
  fill(r.server_nonce);
  fill(r.server_keyshare_seed);
  return r;
}

}  // namespace orvane::opaque
