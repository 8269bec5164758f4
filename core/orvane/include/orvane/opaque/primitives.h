#pragma once
// Building blocks of the ristretto255-SHA512 OPRF and of OPAQUE-3DH, on
// libsodium: expand_message_xmd (RFC 9380 §5.3.1), hash-to-group and
// hash-to-scalar (RFC 9497 §4.1), HKDF on HMAC-SHA512 (RFC 5869), strict
// decoding of group elements and scalars.

#include <span>

#include "orvane/opaque/error.h"
#include "orvane/opaque/types.h"

namespace orvane::opaque {

// Fills `out` with expand_message_xmd(msg, dst, out.size()) using SHA-512.
// Fails when `dst` is longer than 255 bytes or `out` longer than 255 * 64.
Result<void> expand_message_xmd(ByteView msg, ByteView dst, std::span<std::uint8_t> out);

// ristretto255 element derivation from 64 uniform bytes (RFC 9496 §4.3.4).
Element element_from_uniform_bytes(std::span<const std::uint8_t, 64> bytes);

// hash_to_ristretto255: expand to 64 bytes, then derive an element.
Result<Element> hash_to_group(ByteView msg, ByteView dst);

// expand_message_xmd to 64 bytes, reduced modulo the group order. May be zero.
Result<Scalar> hash_to_scalar(ByteView msg, ByteView dst);

// SHA-512 of `msg`.
Mac sha512(ByteView msg);

// HMAC-SHA512 with a key of any length.
void hmac_sha512(ByteView key, ByteView msg, std::span<std::uint8_t, kHashSize> out);

// HKDF-Extract (RFC 5869 §2.2); an empty salt acts as 64 zero bytes.
void hkdf_extract(ByteView salt, ByteView ikm, std::span<std::uint8_t, kHashSize> prk);

// HKDF-Expand (RFC 5869 §2.3) filling `out`; fails beyond 255 * 64 bytes.
Result<void> hkdf_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out);

// Whether `a` and `b` are equal, in time that depends only on their lengths.
bool constant_time_equal(ByteView a, ByteView b);

// A ristretto255 element from its encoding. Rejects wrong lengths,
// non-canonical encodings and the identity element.
Result<Element> decode_element(ByteView bytes);

// A scalar from its 32-byte little-endian encoding. Rejects wrong lengths,
// values not below the group order, and zero.
Result<Scalar> decode_scalar(ByteView bytes);

// G * scalar; fails for a zero scalar.
Result<Element> scalar_mult_base(const Scalar& scalar);

// element * scalar; fails when the result is the identity or `element` is
// not a valid encoding.
Result<Element> scalar_mult(const Scalar& scalar, const Element& element);

// The same, writing into `out` (for Diffie-Hellman results, which are secret).
Result<void> scalar_mult(const Scalar& scalar, const Element& element,
                         std::span<std::uint8_t, kElementSize> out);

}  // namespace orvane::opaque
