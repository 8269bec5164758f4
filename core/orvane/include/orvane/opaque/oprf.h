#pragma once
// The OPRF of RFC 9497 in its base mode (0x00) with the ristretto255-SHA512
// suite: the oblivious evaluation OPAQUE uses to turn a password into a
// high-entropy secret without showing the password to the server.

#include <string_view>

#include "orvane/opaque/error.h"
#include "orvane/opaque/types.h"

namespace orvane::opaque::oprf {

// "OPRFV1-" || I2OSP(0x00, 1) || "-ristretto255-SHA512".
std::string_view context_string();

struct KeyPair {
  Scalar private_key;
  Element public_key;
};

// DeriveKeyPair (RFC 9497 §3.2.1): a key pair determined by `seed` and `info`.
Result<KeyPair> derive_key_pair(ByteView seed, ByteView info);

// Blind (client): the blinded element for `input` under the scalar `blind`.
// Fails if `input` hashes to the identity (negligible probability).
Result<Element> blind(ByteView input, const Scalar& blind);

// BlindEvaluate (server): `blinded_element` multiplied by the private key.
Result<Element> blind_evaluate(const Scalar& private_key, const Element& blinded_element);

// Finalize (client): unblinds `evaluated_element` and hashes it with `input`
// into the 64-byte OPRF output.
Result<SecretBytes<kHashSize>> finalize(ByteView input, const Scalar& blind,
                                        const Element& evaluated_element);

}  // namespace orvane::opaque::oprf
