#include "orvane/platform/uuid.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdint>

#include "orvane/platform/sodium.h"

namespace orvane::platform {

// Formats 16 random bytes as lowercase 8-4-4-4-12 hex after forcing the version and variant bits.
// The 13th hex digit is therefore always 4 and the 17th is one of 8, 9, a or b.
std::string new_uuid_v4() {
  ensure_sodium();
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

}  // namespace orvane::platform
