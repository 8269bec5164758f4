#pragma once
// Byte types and sizes shared by the OPAQUE-3DH code (ristretto255, SHA-512).
//
// `SecretBytes` holds key material: its memory is wiped when it is destroyed
// or moved from, so secrets do not linger in freed memory.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::opaque {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kElementSize = 32;  // Noe, Npk: ristretto255 encoding
inline constexpr std::size_t kScalarSize = 32;   // Nsk, Nok
inline constexpr std::size_t kHashSize = 64;     // Nh, Nx, Nm: SHA-512 / HMAC-SHA512
inline constexpr std::size_t kNonceSize = 32;    // Nn
inline constexpr std::size_t kSeedSize = 32;     // Nseed
inline constexpr std::size_t kOprfSeedSize = 64;
inline constexpr std::size_t kEnvelopeSize = kNonceSize + kHashSize;
inline constexpr std::size_t kMaskedResponseSize = kElementSize + kEnvelopeSize;

// A canonical ristretto255 encoding. Values that reach the protocol code were
// checked by `decode_element` (or computed locally), so they are never the
// identity.
using Element = std::array<std::uint8_t, kElementSize>;
using Nonce = std::array<std::uint8_t, kNonceSize>;
using Mac = std::array<std::uint8_t, kHashSize>;

// The bytes of `text`, without a copy.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps.
void wipe(void* data, std::size_t size) noexcept;

// A fixed-size secret. Copies are independent (each wipes itself); a move
// leaves the source zeroed.
template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t, N> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(other.bytes_) { other.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.clear();
    }
    return *this;
  }
  ~SecretBytes() { clear(); }

  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<std::uint8_t, N> span() { return bytes_; }
  std::span<const std::uint8_t, N> span() const { return bytes_; }
  void clear() noexcept { wipe(bytes_.data(), N); }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// A variable-size secret (concatenations of key material), wiped on
// destruction. Not copyable, to keep the number of live copies obvious.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  // The concatenation of `parts`, allocated once so no stale copy is left.
  explicit SecretBuffer(std::initializer_list<ByteView> parts) {
    std::size_t total = 0;
    for (ByteView part : parts) total += part.size();
    bytes_.reserve(total);
    for (ByteView part : parts) bytes_.insert(bytes_.end(), part.begin(), part.end());
  }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  SecretBuffer(SecretBuffer&& other) noexcept = default;
  SecretBuffer& operator=(SecretBuffer&&) = delete;
  ~SecretBuffer() { wipe(bytes_.data(), bytes_.size()); }

  std::size_t size() const { return bytes_.size(); }
  std::uint8_t* data() { return bytes_.data(); }
  ByteView view() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

using Scalar = SecretBytes<kScalarSize>;

}  // namespace orvane::opaque
