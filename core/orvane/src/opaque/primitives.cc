/*
 * Wraps the libsodium primitives that the OPAQUE code builds on: SHA-512, HMAC-SHA-512, HKDF
 * extract and expand, the expand_message_xmd expander, ristretto255 hashing, decoding and scalar
 * multiplication, and constant-time comparison. Most entry points call platform::ensure_sodium
 * before touching libsodium, directly or through a helper. Secret intermediates are kept in
 * SecretBytes, and hash states in StateGuard, so they are zeroed when they leave scope. The
 * decoders reject a wrong length, the identity or zero, and non-canonical encodings, each with its
 * own error code.
 */
#include "orvane/opaque/primitives.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "orvane/platform/sodium.h"

namespace orvane::opaque {

// Skips the call for size zero, where data may be null.
void wipe(void* data, std::size_t size) noexcept {
  if (size != 0) sodium_memzero(data, size);
}

namespace {

// The Z_pad prefix of expand_message_xmd is one SHA-512 input block long.
constexpr std::size_t kSha512BlockSize = 128;

// Wipes a libsodium hash or HMAC state, which holds key-dependent data.
template <typename State>
struct StateGuard {
  State state;
  ~StateGuard() { sodium_memzero(&state, sizeof state); }
};

// libsodium declares its pointer arguments nonnull even when the length is
// zero, while an empty span may hold a null pointer.
const std::uint8_t* ptr(ByteView bytes) {
  // kEmpty is static, so the returned pointer stays valid after the function returns.
  static constexpr std::uint8_t kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

}  // namespace

Result<void> expand_message_xmd(ByteView msg, ByteView dst, std::span<std::uint8_t> out) {
  platform::ensure_sodium();
  // ell counts output blocks, rounded up: with 64-byte SHA-512 digests, a 64-byte output needs one
  // block and a 100-byte output needs two.
  const std::size_t ell = (out.size() + kHashSize - 1) / kHashSize;
  if (dst.size() > 255) {
    return std::unexpected(
        Error(ErrorCode::kInvalidInput, "hash-to-curve DST longer than 255 bytes"));
  }
  // The block counter is one byte and the output length is a two-byte field, so both are capped
  // before any hashing.
  if (ell > 255 || out.size() > 65535) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "expand_message_xmd output too long"));
  }
  const std::array<std::uint8_t, kSha512BlockSize> z_pad{};
  const std::array<std::uint8_t, 2> l_i_b_str{static_cast<std::uint8_t>(out.size() >> 8),
                                              static_cast<std::uint8_t>(out.size() & 0xff)};
  // DST_prime is the DST followed by its one-byte length; it is fed as two separate updates each
  // time it is needed.
  const std::uint8_t dst_len = static_cast<std::uint8_t>(dst.size());

  // b_0 = H(Z_pad || msg || l_i_b_str || I2OSP(0, 1) || DST_prime)
  SecretBytes<kHashSize> b_0;
  SecretBytes<kHashSize> b_i;
  {
    StateGuard<crypto_hash_sha512_state> h;
    const std::uint8_t zero = 0;
    crypto_hash_sha512_init(&h.state);
    crypto_hash_sha512_update(&h.state, z_pad.data(), z_pad.size());
    crypto_hash_sha512_update(&h.state, ptr(msg), msg.size());
    crypto_hash_sha512_update(&h.state, l_i_b_str.data(), l_i_b_str.size());
    crypto_hash_sha512_update(&h.state, &zero, 1);
    crypto_hash_sha512_update(&h.state, ptr(dst), dst.size());
    crypto_hash_sha512_update(&h.state, &dst_len, 1);
    crypto_hash_sha512_final(&h.state, b_0.data());
  }
  // b_i = H(strxor(b_0, b_(i-1)) || I2OSP(i, 1) || DST_prime), with b_1 using b_0 alone.
  SecretBytes<kHashSize> chained;
  for (std::size_t i = 1; i <= ell; ++i) {
    for (std::size_t j = 0; j < kHashSize; ++j) {
      // For i == 1 nothing is XORed in, so chained is b_0 itself. Later rounds XOR b_0 with the
      // previous block, which b_i still holds.
      chained.data()[j] = static_cast<std::uint8_t>(b_0.data()[j] ^ (i == 1 ? 0 : b_i.data()[j]));
    }
    StateGuard<crypto_hash_sha512_state> h;
    const std::uint8_t counter = static_cast<std::uint8_t>(i);
    crypto_hash_sha512_init(&h.state);
    crypto_hash_sha512_update(&h.state, chained.data(), kHashSize);
    crypto_hash_sha512_update(&h.state, &counter, 1);
    crypto_hash_sha512_update(&h.state, ptr(dst), dst.size());
    crypto_hash_sha512_update(&h.state, &dst_len, 1);
    crypto_hash_sha512_final(&h.state, b_i.data());
    const std::size_t offset = (i - 1) * kHashSize;
    // The last block may be partial: for a 100-byte output, block 2 copies 36 bytes at offset 64.
    const std::size_t n = std::min(kHashSize, out.size() - offset);
    std::copy_n(b_i.data(), n, out.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return {};
}

Element element_from_uniform_bytes(std::span<const std::uint8_t, 64> bytes) {
  platform::ensure_sodium();
  Element element{};
  // Maps 64 uniform bytes to a group element with libsodium's ristretto255 hash-to-group function.
  crypto_core_ristretto255_from_hash(element.data(), bytes.data());
  return element;
}

Result<Element> hash_to_group(ByteView msg, ByteView dst) {
  SecretBytes<64> uniform;
  if (auto ok = expand_message_xmd(msg, dst, uniform.span()); !ok) {
    return std::unexpected(ok.error());
  }
  return element_from_uniform_bytes(uniform.span());
}

Result<Scalar> hash_to_scalar(ByteView msg, ByteView dst) {
  SecretBytes<64> uniform;
  if (auto ok = expand_message_xmd(msg, dst, uniform.span()); !ok) {
    return std::unexpected(ok.error());
  }
  Scalar scalar;
  // Reducing 64 uniform bytes modulo the group order can give zero, which is why derive_key_pair
  // checks for it.
  crypto_core_ristretto255_scalar_reduce(scalar.data(), uniform.data());
  return scalar;
}

Mac sha512(ByteView msg) {
  platform::ensure_sodium();
  Mac digest{};
  crypto_hash_sha512(digest.data(), ptr(msg), msg.size());
  return digest;
}

void hmac_sha512(ByteView key, ByteView msg, std::span<std::uint8_t, kHashSize> out) {
  platform::ensure_sodium();
  // The one-shot crypto_auth_hmacsha512 takes only 32-byte keys; the
  // streaming API accepts any key length.
  StateGuard<crypto_auth_hmacsha512_state> h;
  crypto_auth_hmacsha512_init(&h.state, ptr(key), key.size());
  crypto_auth_hmacsha512_update(&h.state, ptr(msg), msg.size());
  crypto_auth_hmacsha512_final(&h.state, out.data());
}

void hkdf_extract(ByteView salt, ByteView ikm, std::span<std::uint8_t, kHashSize> prk) {
  // HMAC pads its key with zeros, so an empty salt equals 64 zero bytes.
  hmac_sha512(salt, ikm, prk);
}

Result<void> hkdf_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out) {
  platform::ensure_sodium();
  // The HKDF counter is a single byte, so at most 255 blocks can be produced; this check also
  // guarantees the uint8_t counter below never wraps.
  if (out.size() > 255 * kHashSize) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "HKDF output too long"));
  }
  SecretBytes<kHashSize> t;
  std::size_t done = 0;
  // T(1) = HMAC(prk, info || 1). Each later block also starts with the previous T, which stays in
  // t between rounds.
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    StateGuard<crypto_auth_hmacsha512_state> h;
    crypto_auth_hmacsha512_init(&h.state, ptr(prk), prk.size());
    if (counter > 1) crypto_auth_hmacsha512_update(&h.state, t.data(), kHashSize);
    crypto_auth_hmacsha512_update(&h.state, ptr(info), info.size());
    crypto_auth_hmacsha512_update(&h.state, &counter, 1);
    crypto_auth_hmacsha512_final(&h.state, t.data());
    const std::size_t n = std::min(kHashSize, out.size() - done);
    std::copy_n(t.data(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  return {};
}

bool constant_time_equal(ByteView a, ByteView b) {
  platform::ensure_sodium();
  // Views of different lengths return false at once. Two empty views compare equal without calling
  // libsodium.
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<Element> decode_element(ByteView bytes) {
  platform::ensure_sodium();
  if (bytes.size() != kElementSize) {
    return std::unexpected(Error(ErrorCode::kInvalidLength,
                                 fmt::format("invalid element length: expected {} bytes, got {}",
                                             kElementSize, bytes.size())));
  }
  // Ristretto encodings are canonical, so the identity is exactly 32 zeros.
  if (sodium_is_zero(bytes.data(), bytes.size())) {
    return std::unexpected(Error(ErrorCode::kInvalidElement, "group element is the identity"));
  }
  // The zero check above runs first, so the identity gets its own error message rather than the
  // generic encoding error.
  if (crypto_core_ristretto255_is_valid_point(bytes.data()) != 1) {
    return std::unexpected(Error(ErrorCode::kInvalidElement, "invalid group element encoding"));
  }
  Element element{};
  std::copy(bytes.begin(), bytes.end(), element.begin());
  return element;
}

Result<Scalar> decode_scalar(ByteView bytes) {
  platform::ensure_sodium();
  if (bytes.size() != kScalarSize) {
    return std::unexpected(Error(ErrorCode::kInvalidLength,
                                 fmt::format("invalid scalar length: expected {} bytes, got {}",
                                             kScalarSize, bytes.size())));
  }
  if (sodium_is_zero(bytes.data(), bytes.size())) {
    return std::unexpected(Error(ErrorCode::kInvalidScalar, "scalar is zero"));
  }
  // Canonical means below the group order: reducing must not change it.
  Scalar scalar(bytes.first<kScalarSize>());
  // scalar_reduce only takes 64 bytes, so the value is widened with zeros in the high half. A
  // value already below the order comes back unchanged.
  SecretBytes<64> wide;
  std::copy(bytes.begin(), bytes.end(), wide.data());
  Scalar reduced;
  crypto_core_ristretto255_scalar_reduce(reduced.data(), wide.data());
  if (sodium_memcmp(reduced.data(), scalar.data(), kScalarSize) != 0) {
    return std::unexpected(Error(ErrorCode::kInvalidScalar, "scalar is not canonical"));
  }
  return scalar;
}

Result<Element> scalar_mult_base(const Scalar& scalar) {
  platform::ensure_sodium();
  Element element{};
  // libsodium fails when the result would be the identity, which happens for a zero scalar.
  if (crypto_scalarmult_ristretto255_base(element.data(), scalar.data()) != 0) {
    return std::unexpected(Error(ErrorCode::kInvalidScalar, "scalar is zero"));
  }
  return element;
}

Result<void> scalar_mult(const Scalar& scalar, const Element& element,
                         std::span<std::uint8_t, kElementSize> out) {
  platform::ensure_sodium();
  // A product equal to the identity makes libsodium fail, and that is reported as an invalid
  // element.
  if (crypto_scalarmult_ristretto255(out.data(), scalar.data(), element.data()) != 0) {
    return std::unexpected(
        Error(ErrorCode::kInvalidElement, "scalar multiplication gave an invalid element"));
  }
  return {};
}

// Convenience form that returns the product by value instead of writing into a caller's span.
Result<Element> scalar_mult(const Scalar& scalar, const Element& element) {
  Element out{};
  if (auto ok = scalar_mult(scalar, element, out); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace orvane::opaque
