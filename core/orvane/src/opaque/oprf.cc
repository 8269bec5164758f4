/*
 * Implements the ristretto255/SHA-512 OPRF steps used by OPAQUE on top of libsodium: deterministic
 * key-pair derivation, blinding, server evaluation and client finalization. Every
 * domain-separation tag is a prefix joined to one shared context string, built once in a
 * function-local static. The client calls blind, the server applies blind_evaluate with its key,
 * and the client passes that result with the same input and blind to finalize, where the blind's
 * inverse cancels it.
 */
#include "orvane/opaque/oprf.h"

#include <sodium.h>

#include <array>
#include <string>

#include "orvane/opaque/primitives.h"

namespace orvane::opaque::oprf {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kContextString = "OPRFV1-\x00-ristretto255-SHA512"sv;

std::string with_context(std::string_view prefix) {
  std::string dst(prefix);
  dst.append(kContextString);
  return dst;
}

// Writes a big-endian two-byte length, so 300 becomes {0x01, 0x2C}. Higher bits would be dropped,
// which is why callers reject lengths over 65535 first.
std::array<std::uint8_t, 2> i2osp2(std::size_t n) {
  return {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xff)};
}

}  // namespace

std::string_view context_string() { return kContextString; }

Result<KeyPair> derive_key_pair(ByteView seed, ByteView info) {
  if (info.size() > 65535) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "DeriveKeyPair info too long"));
  }
  static const std::string dst = with_context("DeriveKeyPair");
  const auto info_len = i2osp2(info.size());
  // deriveInput || I2OSP(counter, 1); the counter byte is rewritten per try.
  std::uint8_t counter = 0;
  SecretBuffer input({seed, info_len, info, ByteView(&counter, 1)});
  // Points at the final byte, so each try rewrites only the counter and the buffer is not rebuilt.
  std::uint8_t* counter_slot = input.data() + input.size() - 1;
  for (int tries = 0; tries < 256; ++tries) {
    *counter_slot = static_cast<std::uint8_t>(tries);
    auto scalar = hash_to_scalar(input.view(), as_bytes(dst));
    if (!scalar) return std::unexpected(scalar.error());
    // A zero scalar cannot be a private key, so the next counter value is tried. After 256 tries
    // the function fails.
    if (sodium_is_zero(scalar->data(), kScalarSize)) continue;
    auto public_key = scalar_mult_base(*scalar);
    if (!public_key) return std::unexpected(public_key.error());
    return KeyPair{std::move(*scalar), *public_key};
  }
  return std::unexpected(Error(ErrorCode::kDeriveKeyPair, "DeriveKeyPair found no valid key"));
}

Result<Element> blind(ByteView input, const Scalar& blind) {
  static const std::string dst = with_context("HashToGroup-");
  auto input_element = hash_to_group(input, as_bytes(dst));
  if (!input_element) return std::unexpected(input_element.error());
  // An identity input would blind to the identity whatever the blind, so it is rejected before
  // multiplying.
  if (sodium_is_zero(input_element->data(), kElementSize)) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "OPRF input maps to the identity"));
  }
  return scalar_mult(blind, *input_element);
}

// Evaluation is a single scalar multiplication. Scalar multiplications commute, so the client's
// blind survives it and finalize can remove it.
Result<Element> blind_evaluate(const Scalar& private_key, const Element& blinded_element) {
  return scalar_mult(private_key, blinded_element);
}

Result<SecretBytes<kHashSize>> finalize(ByteView input, const Scalar& blind,
                                        const Element& evaluated_element) {
  if (input.size() > 65535) {
    return std::unexpected(Error(ErrorCode::kInvalidInput, "OPRF input too long"));
  }
  // Multiplying by the inverse of the blind leaves the private key times the hashed input. A zero
  // blind has no inverse and is reported as an error.
  Scalar inverse;
  if (crypto_core_ristretto255_scalar_invert(inverse.data(), blind.data()) != 0) {
    return std::unexpected(Error(ErrorCode::kInvalidScalar, "blind is zero"));
  }
  SecretBytes<kElementSize> unblinded;
  if (auto ok = scalar_mult(inverse, evaluated_element, unblinded.span()); !ok) {
    return std::unexpected(ok.error());
  }
  static constexpr std::string_view kFinalize = "Finalize";
  const auto input_len = i2osp2(input.size());
  const auto element_len = i2osp2(kElementSize);
  // The hash input is len(input) || input || len(element) || unblinded element || "Finalize", with
  // each length as two big-endian bytes.
  SecretBuffer hash_input({input_len, input, element_len, unblinded.span(), as_bytes(kFinalize)});
  SecretBytes<kHashSize> output;
  crypto_hash_sha512(output.data(), hash_input.view().data(), hash_input.size());
  return output;
}

}  // namespace orvane::opaque::oprf
